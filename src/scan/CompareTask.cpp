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

TCompareTable::TCompareTable(const std::vector<std::unique_ptr<TDImage>>& records)
    : records_(records) {
  entries_.reserve(records.size());
  for (const auto& r : records) entries_.emplace_back(*r);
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
  // An ordered task is done whatever happens, so the tasks after it never wait for it in vain.
  struct TDone {
    const TComparer& Work;
    ~TDone() {
      if (Work.Order != nullptr) Work.Order->Done(Work.Ticket);
    }
  } done{work};
  if (program::AbortFlag || work.Candidates == nullptr || work.Item == nullptr) return;
  std::vector<std::pair<size_t, float>> matches;  // kept for their turn when ordered
  TDImage& item = *work.Item;
  const TCompareEntry self(item);
  const TCompareTable& candidates = *work.Candidates;
  // The play-time test, decided per pair by the interval (a zero play time by the formula).
  uint32_t low = 0, high = 0;
  const bool bounded = self.Duration != 0;
  if (bounded) FittingPlayTimes(self.Duration, threshold, low, high);
  for (size_t j = size_t(work.StartIndex + 1); j < candidates.Size(); ++j) {
    const TCompareEntry& current = candidates.Entry(j);
    if (self.CheckState == 1 && current.CheckState == 1 && self.FolderIndex == current.FolderIndex)
      continue;  // both in one folder whose files are not compared with each other
    if (bounded ? current.Duration < low || current.Duration > high
                : !PlayTimesFit(self.Duration, current.Duration, threshold))
      continue;
    const float score =
        self.HasPrint && current.HasPrint ? PackedSimilarity(self.Print, current.Print) : 0.0f;
    if (double(score) < threshold) continue;
    if (work.Order != nullptr)
      matches.emplace_back(j, score);
    else
      finder.AddMatch(score, item, candidates.Record(j), work.LeavePartnersFree);
  }
  if (matches.empty()) return;
  work.Order->WaitTurn(work.Ticket);
  for (const auto& [j, score] : matches)
    finder.AddMatch(score, item, candidates.Record(j), work.LeavePartnersFree);
}

}  // namespace sonvera
