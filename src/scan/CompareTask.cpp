#include "scan/CompareTask.h"

#include <algorithm>
#include <cstdint>

#include "fingerprint/TFingerPrint.h"
#include "scan/TDFinder.h"

namespace sonvera {

TCompareEntry::TCompareEntry(const TDImage& r)
    : Duration(r.Duration),
      FolderIndex(r.FolderIndex),
      CheckState(r.CheckState),
      HasPrint(r.HasFingerPrint()) {
  if (r.Packed) {
    Print = *r.Packed;
  } else if (r.FingerPrint) {
    Print = TPackedPrint(*r.FingerPrint);
  }
}

TCompareTable::TCompareTable(const std::vector<std::unique_ptr<TDImage>>& records, bool tolerant)
    : records_(records), tolerant_(tolerant) {
  entries_.reserve(records.size());
  for (const auto& r : records) {
    TCompareEntry& entry = entries_.emplace_back(*r);
    if (tolerant && r->Offsets && entry.HasPrint) {
      entry.OffsetsAt = int32_t(offsets_.size());
      offsets_.push_back(r->Offsets->Pack(entry.Print.Length));
    }
  }
}

std::span<const TPackedPrint> TCompareTable::Offsets(const TCompareEntry& entry) const {
  if (entry.OffsetsAt < 0) return {};
  return offsets_[size_t(entry.OffsetsAt)];
}

// Whether the play times of a pair let it be scored: the shorter over the longer, in double
// precision, reaches the threshold (two zeros give no number and pass).
bool PlayTimesFit(uint32_t a, uint32_t b, double threshold) {
  const double ratio = double(std::min(a, b)) / double(std::max(a, b));
  return !(threshold > ratio);
}

// The play times that fit with `duration`, as the interval [low, high]: the ratio grows with the
// other play time up to `duration` and falls after it (also after rounding), so the fitting ones
// are one run. Found by bisection with the exact test; low > high when none fits.
void FittingPlayTimes(uint32_t duration, double threshold, uint32_t& low, uint32_t& high) {
  if (!PlayTimesFit(duration, duration, threshold)) {
    low = 1, high = 0;
    return;
  }
  uint32_t lo = 0, hi = duration;  // first fitting value in [0, duration]
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (PlayTimesFit(duration, mid, threshold))
      hi = mid;
    else
      lo = mid + 1;
  }
  low = lo;
  uint64_t a = duration, b = UINT32_MAX;  // last fitting value in [duration, max]
  while (a < b) {
    const uint64_t mid = a + (b - a + 1) / 2;
    if (PlayTimesFit(duration, uint32_t(mid), threshold))
      a = mid;
    else
      b = mid - 1;
  }
  high = uint32_t(a);
}

void TMatchOrder::WaitTurn(size_t ticket) {
  std::unique_lock lock(lock_);
  turn_.wait(lock, [&] { return next_ >= ticket; });
}

void TMatchOrder::Done(size_t ticket) {
  {
    std::lock_guard lock(lock_);
    if (ticket < done_.size()) done_[ticket] = true;
    while (next_ < done_.size() && done_[next_]) ++next_;
  }
  turn_.notify_all();
}

void CompareTask(const TComparer& work, TDFinder& finder, double threshold) {
  CompareBlock({&work, 1}, finder, threshold);
}

namespace {

// Candidates per tile: a few dozen KB of entries, which the cache keeps while the block's items
// are scored against them (64 to 256 measured alike; 1024 was slower).
constexpr size_t kTileCandidates = 128;

// One item of a block: what every pair reads of it, and its matches in candidate order.
struct TBlockRow {
  explicit TBlockRow(const TComparer& w, double threshold) : Work(w), Self(*w.Item) {
    Bounded = Self.Duration != 0;
    if (Bounded) FittingPlayTimes(Self.Duration, threshold, Low, High);
    First = size_t(w.StartIndex + 1);
    if (w.Candidates->Tolerant() && w.Item->Offsets && Self.HasPrint) {
      Offsets = w.Item->Offsets->Pack(Self.Print.Length);
      OffsetCount = kOffsetPrintCount;
    }
  }
  const TComparer& Work;
  const TCompareEntry Self;
  bool Bounded = false;
  uint32_t Low = 0, High = 0;
  size_t First = 0;
  TPackedOffsets Offsets;
  size_t OffsetCount = 0;
  std::vector<std::pair<size_t, float>> Matches;
};

}  // namespace

void CompareBlock(std::span<const TComparer> block, TDFinder& finder, double threshold) {
  CompareBlock(
      block,
      [&finder](const TComparer& work, size_t candidate, float score) {
        finder.AddMatch(score, *work.Item, work.Candidates->Record(candidate),
                        work.LeavePartnersFree);
      },
      threshold);
}

void CompareBlock(std::span<const TComparer> block, const TMatchSink& sink, double threshold) {
  // An ordered task is done whatever happens, so the tasks after it never wait for it in vain.
  struct TDone {
    std::span<const TComparer> Block;
    size_t Next = 0;  // the rows before it have reported themselves done
    ~TDone() {
      for (size_t i = Next; i < Block.size(); ++i)
        if (Block[i].Order != nullptr) Block[i].Order->Done(Block[i].Ticket);
    }
  } done{block};
  if (block.empty() || program::AbortFlag) return;
  std::vector<TBlockRow> rows;
  rows.reserve(block.size());
  const TCompareTable* table = nullptr;
  for (const TComparer& work : block) {
    if (work.Candidates == nullptr || work.Item == nullptr) return;
    table = work.Candidates;  // a block shares one table
    rows.emplace_back(work, threshold);
  }
  size_t begin = table->Size();
  for (const TBlockRow& row : rows) begin = std::min(begin, row.First);
  for (size_t tile = begin; tile < table->Size(); tile += kTileCandidates) {
    const size_t tileEnd = std::min(table->Size(), tile + kTileCandidates);
    for (TBlockRow& row : rows) {
      const TCompareEntry& self = row.Self;
      for (size_t j = std::max(tile, row.First); j < tileEnd; ++j) {
        const TCompareEntry& current = table->Entry(j);
        if (self.CheckState == 1 && current.CheckState == 1 &&
            self.FolderIndex == current.FolderIndex)
          continue;  // both in one folder whose files are not compared with each other
        if (row.Bounded ? current.Duration < row.Low || current.Duration > row.High
                        : !PlayTimesFit(self.Duration, current.Duration, threshold))
          continue;
        float score =
            self.HasPrint && current.HasPrint ? PackedSimilarity(self.Print, current.Print) : 0.0f;
        // Most pairs lie below the tolerant band: they skip the call.
        if (table->Tolerant() && self.HasPrint && current.HasPrint &&
            double(score) >= threshold - kPlainBand)
          score = TolerantSimilarity(score, self.Print, {row.Offsets.data(), row.OffsetCount},
                                     current.Print, table->Offsets(current), threshold);
        if (double(score) >= threshold) row.Matches.emplace_back(j, score);
      }
    }
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const TComparer& work = rows[i].Work;
    if (work.Order != nullptr && !rows[i].Matches.empty()) work.Order->WaitTurn(work.Ticket);
    for (const auto& [j, score] : rows[i].Matches) sink(work, j, score);
    if (work.Order != nullptr) work.Order->Done(work.Ticket);
    done.Next = i + 1;
  }
}

}  // namespace sonvera
