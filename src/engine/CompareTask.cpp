#include "engine/CompareTask.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>

#include "fingerprint/TFingerPrint.h"
#include "results/TDFinder.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include "base/Avx512Warnings.h"
#include "fingerprint/LaneKernel.h"
#define SONVERA_HAVE_LANES 1
#endif

namespace sonvera {

TCompareEntry::TCompareEntry(const TFileRecord& r)
    : Duration(r.Duration),
      FolderIndex(r.FolderIndex),
      NoSelfScan(r.NoSelfScan),
      HasPrint(r.HasFingerPrint()) {
  if (r.Packed) {
    Print = *r.Packed;
  } else if (r.FingerPrint) {
    Print = TPackedPrint(*r.FingerPrint);
  }
}

TCompareTable::TCompareTable(const std::vector<std::unique_ptr<TFileRecord>>& records,
                             bool tolerant)
    : records_(records), tolerant_(tolerant) {
  constexpr size_t kLanes = TPrintLanes::kLanes;
  const bool lanes = LaneKernelActive();
  entries_.reserve(records.size());
  if (lanes) lanes_.resize((records.size() + kLanes - 1) / kLanes);
  if (lanes && tolerant) offsetLanes_.resize(lanes_.size());
  if (lanes && tolerant) coarseLanes_.resize(lanes_.size());
  // Sixteen runs (of at least 1024 records): a record walks its own run and those after it, so
  // the walk covers about 1/2 + 1/16 of the pairs the play times let through.
  runLength_ = std::max<size_t>(1024, (records.size() + 15) / 16);
  std::vector<uint32_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
  for (size_t run = 0; run == 0 || run * runLength_ < order.size(); ++run) {
    runStarts_.push_back(std::min(order.size(), run * runLength_));
    const auto first = order.begin() + std::ptrdiff_t(runStarts_.back());
    const auto last =
        order.begin() + std::ptrdiff_t(std::min(order.size(), (run + 1) * runLength_));
    std::stable_sort(first, last, [&records](uint32_t a, uint32_t b) {
      return records[a]->Duration < records[b]->Duration;
    });
  }
  runStarts_.push_back(order.size());
  slots_.resize(records.size());
  for (size_t j = 0; j < records.size(); ++j) {
    slots_[order[j]] = uint32_t(j);
    const TFileRecord& r = *records[order[j]];
    TCompareEntry& entry = entries_.emplace_back(r);
    entry.Index = int32_t(order[j]);
    TCompareLanes* group = lanes ? &lanes_[j / kLanes] : nullptr;
    const size_t lane = j % kLanes;
    const uint8_t bit = uint8_t(1u << lane);
    if (group != nullptr) {
      group->Prints.Set(int(lane), entry.Print);
      group->Duration[lane] = entry.Duration;
      group->FolderIndex[lane] = entry.FolderIndex;
      group->Index[lane] = entry.Index;
      if (entry.NoSelfScan) group->SelfScan |= bit;
      if (entry.HasPrint && IsWholePrint(entry.Print)) group->Whole |= bit;
    }
    if (!tolerant || !r.Offsets || !entry.HasPrint) continue;
    const TPackedOffsets packed = r.Offsets->Pack(entry.Print.Length);
    TShiftPrints shifts;
    if (MakeShiftPrints(entry.Print, packed, r.Shifted.get(), shifts)) {
      entry.ShiftsAt = int32_t(shifts_.size());
      if (group != nullptr) {
        TCoarseLanes& coarse = coarseLanes_[j / kLanes];
        for (size_t c = 0; c < size_t(TShiftPrints::kCoarse); ++c) {
          coarse.Low[c][lane] = shifts.Coarse[c].Low;
          coarse.High[c][lane] = shifts.Coarse[c].High;
        }
        coarse.Shiftable |= bit;
      }
      shifts_.push_back(shifts);
    }
    bool allInLanes = group != nullptr;
    for (size_t p = 0; p < packed.size(); ++p) {
      if (group == nullptr || !IsWholePrint(packed[p])) {
        allInLanes = false;
        continue;
      }
      offsetLanes_[j / kLanes][p].Set(int(lane), packed[p]);
      group->OffsetWhole[p] |= bit;
    }
    // Offset prints the lanes hold whole are not kept a second time.
    if (allInLanes) {
      entry.OffsetsAt = kOffsetsInLanes;
    } else {
      entry.OffsetsAt = int32_t(offsets_.size());
      offsets_.push_back(packed);
    }
  }
}

std::pair<size_t, size_t> TCompareTable::SlotsWithin(size_t run, uint32_t low,
                                                     uint32_t high) const {
  if (low > high) return {0, 0};
  const auto begin = entries_.begin() + std::ptrdiff_t(runStarts_[run]);
  const auto end = entries_.begin() + std::ptrdiff_t(runStarts_[run + 1]);
  const auto first =
      std::partition_point(begin, end, [low](const TCompareEntry& e) { return e.Duration < low; });
  const auto last = std::partition_point(
      first, end, [high](const TCompareEntry& e) { return e.Duration <= high; });
  return {size_t(first - entries_.begin()), size_t(last - entries_.begin())};
}

std::span<const TPackedPrint> TCompareTable::Offsets(size_t j, TPackedOffsets& scratch) const {
  const TCompareEntry& entry = entries_[j];
  if (entry.OffsetsAt >= 0) return offsets_[size_t(entry.OffsetsAt)];
  if (entry.OffsetsAt != kOffsetsInLanes) return {};
  for (size_t p = 0; p < scratch.size(); ++p) {
    scratch[p] = offsetLanes_[j / TPrintLanes::kLanes][p].Get(int(j % TPrintLanes::kLanes));
    scratch[p].Length = entry.Print.Length;    // what they were packed with
    scratch[p].Count = TPackedPrint::kFrames;  // the lanes hold whole prints only
  }
  return scratch;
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

void CompareTask(const TCompareJob& work, TDFinder& finder, double threshold) {
  CompareBlock({&work, 1}, finder, threshold);
}

namespace {

// Candidates per tile: a few dozen KB of entries, which the cache keeps while the block's items
// are scored against them (64 to 256 measured alike; 1024 was slower).
constexpr size_t kTileCandidates = 128;

// What the lane walk needs of a row, made once per row.
struct TLaneRow {
  int32_t FolderIndex = 0;
  int32_t After = -1;     // the candidates after this place in the list
  bool SelfScan = false;  // its folder's files are not compared with each other
  uint32_t Low = 0, High = 0;
  int Reach = 0;         // the largest distance that reaches the threshold
  int Within = 0;        // the same for the plain band of the tolerant match, else Reach
  int MiddleWithin = 0;  // and for its middle band
  TLaneProbe Print;
  std::array<std::optional<TLaneProbe>, kOffsetPrintCount> Offsets;  // those that are whole
  // The shift screen: the row's coarse prints when its file takes part in the shifts.
  const TShiftPrints* Shifts = nullptr;
  int ShiftReach = -1;
};

// One item of a block: what every pair reads of it, and its matches.
struct TBlockRow {
  explicit TBlockRow(const TCompareJob& w, double threshold) : Work(w), Self(*w.Item) {
    Bounded = Self.Duration != 0;
    if (Bounded) FittingPlayTimes(Self.Duration, threshold, Low, High);
    const TCompareTable& table = *w.Candidates;
    Slots.resize(table.Runs());
    for (size_t run = size_t(w.StartIndex + 1) / table.RunLength(); run < table.Runs(); ++run)
      Slots[run] = Bounded ? table.SlotsWithin(run, Low, High)
                           : table.SlotsWithin(run, 0, std::numeric_limits<uint32_t>::max());
    if (w.Candidates->Tolerant() && w.Item->Offsets && Self.HasPrint) {
      Offsets = w.Item->Offsets->Pack(Self.Print.Length);
      OffsetCount = kOffsetPrintCount;
      TShiftPrints shifts;
      if (MakeShiftPrints(Self.Print, Offsets, w.Item->Shifted.get(), shifts)) Shifts = shifts;
    }
  }
  const TCompareJob& Work;
  const TCompareEntry Self;
  bool Bounded = false;
  uint32_t Low = 0, High = 0;
  // In each run, the slots whose play times may fit (none in the runs before the candidates).
  std::vector<std::pair<size_t, size_t>> Slots;
  TPackedOffsets Offsets;
  size_t OffsetCount = 0;
  std::optional<TShiftPrints> Shifts;             // when its file takes part in the shifts
  std::vector<std::pair<size_t, float>> Matches;  // slots until the walk ends
  int32_t FirstMatch = INT32_MAX;                 // the smallest place in the list matched

  void AddMatch(const TCompareTable& table, size_t slot, float score) {
    Matches.emplace_back(slot, score);
    FirstMatch = std::min(FirstMatch, table.Entry(slot).Index);
  }
  // Set when the row walks the table's lanes: they exist and its print is whole (a threshold
  // of 0 or below matches the pairs without prints too: those go one by one).
  std::optional<TLaneRow> Lanes;

  void PrepareLanes(const TCompareTable& table, const std::array<int, 4>& reaches,
                    double threshold) {
    if (!table.HasLanes() || !Self.HasPrint || !IsWholePrint(Self.Print) || !Bounded ||
        !(threshold > 0))
      return;
    TLaneRow& lane = Lanes.emplace();
    lane.FolderIndex = Self.FolderIndex, lane.SelfScan = Self.NoSelfScan;
    lane.After = Work.StartIndex;
    lane.Low = Low, lane.High = High;
    lane.Reach = reaches[0], lane.Within = reaches[1], lane.MiddleWithin = reaches[2];
    lane.Print = TLaneProbe(Self.Print);
    for (size_t p = 0; p < OffsetCount; ++p)
      if (IsWholePrint(Offsets[p])) lane.Offsets[p].emplace(Offsets[p]);
    if (Shifts) lane.Shifts = &*Shifts, lane.ShiftReach = reaches[3];
  }
};

// A group of eight candidates whose lanes a row must look at one by one: those within the
// distance (with the tolerant match: with a score in its middle band) and those without a whole
// print.
struct TLaneHit {
  size_t Group = 0;
  unsigned Scored = 0;
  unsigned Other = 0;
  // Lanes left below the threshold whose shifts pass the screen, with the row's sound first
  // and with theirs first.
  unsigned RowFirst = 0, TheirsFirst = 0;
  // Of the scored lanes; with the tolerant match the smallest of all seven prints' distances.
  std::array<int32_t, TPrintLanes::kLanes> Distance{};
};

#if defined(SONVERA_HAVE_LANES)
SONVERA_AVX512_WARNINGS_OFF
// Not inlined into the walk: inlined, the compiler keeps the print's 21 broadcast words from
// one group to the next and spills them, where a call broadcasts them from memory as it goes.
__attribute__((target(SONVERA_LANE_ISA), noinline)) __m512i GroupDistances(
    const TLaneProbe& print, const TPrintLanes& lanes) {
  return LaneDistanceVector(print, lanes);
}

// Lowers `best` to the distances of offset print `p` of the row against the prints of group
// `k`, and of the row's print against their offset prints `p`, in `lanes`.
SONVERA_LANE_TARGET inline void WithOffsets(const TCompareTable& table, const TLaneRow& row,
                                            size_t k, size_t p, unsigned lanes, __m512i& best) {
  const TCompareLanes& group = table.Lanes(k);
  if (row.Offsets[p]) best = _mm512_min_epi64(best, GroupDistances(*row.Offsets[p], group.Prints));
  if ((lanes & group.OffsetWhole[p]) != 0)
    best = _mm512_mask_min_epi64(best, __mmask8(group.OffsetWhole[p]), best,
                                 GroupDistances(row.Print, table.OffsetLanes(k)[p]));
}

// The band part of the distance of a coarse print to eight lanes' coarse prints.
SONVERA_LANE_TARGET inline __m512i CoarseLaneDistances(
    const TCoarsePrint& p, const std::array<uint64_t, TPrintLanes::kLanes>& low,
    const std::array<uint64_t, TPrintLanes::kLanes>& high) {
  const __m512i x =
      _mm512_xor_si512(_mm512_set1_epi64(int64_t(p.Low)), _mm512_load_si512(low.data()));
  const __m512i y =
      _mm512_xor_si512(_mm512_set1_epi64(int64_t(p.High)), _mm512_load_si512(high.data()));
  const __m512i ones = _mm512_popcnt_epi64(x);
  const __m512i fours = _mm512_popcnt_epi64(_mm512_andnot_si512(x, y));
  const __m512i eights = _mm512_popcnt_epi64(
      _mm512_ternarylogic_epi64(x, y, _mm512_set1_epi64(int64_t(p.Equal)), 0x80));
  return _mm512_add_epi64(
      ones, _mm512_add_epi64(_mm512_slli_epi64(fours, 2), _mm512_slli_epi64(eights, 3)));
}

// The lanes among `lanes` that pass the shift screen with the row in one direction (ShiftScreen,
// eight at a time): with the row's sound first, its later prints against their plain and middle
// ones; else their later prints against the row's.
SONVERA_LANE_TARGET inline unsigned ShiftScreenLanes(const TLaneRow& row, const TCoarseLanes& group,
                                                     unsigned lanes, bool rowFirst) {
  using S = TShiftPrints;
  // (the first one's coarse print, the later one's)
  constexpr std::array<std::pair<size_t, size_t>, 3> kPairs{
      {{S::kLater1, S::kPlain}, {S::kLater2, S::kMiddle}, {S::kLater2, S::kPlain}}};
  __m512i best = _mm512_set1_epi64(INT64_MAX);
#pragma GCC unroll 3
  for (const auto& [first, later] : kPairs) {
    const size_t mine = rowFirst ? first : later, theirs = rowFirst ? later : first;
    best = _mm512_min_epi64(
        best, CoarseLaneDistances(row.Shifts->Coarse[mine], group.Low[theirs], group.High[theirs]));
  }
  return _mm512_mask_cmple_epi64_mask(__mmask8(lanes & group.Shiftable), best,
                                      _mm512_set1_epi64(row.ShiftReach));
}

// The groups of candidates [from, to) with lanes to look at, all tests eight lanes at a time:
// the folder and play-time tests, and the distance. With the tolerant match, as its score goes:
// lanes in the plain band take the best with both middle offset prints', those then in the
// middle band the best with the outer ones (of either side against the other's print: a
// distance does not depend on the order). A lane below the plain band costs what it costs
// without the tolerant match.
// With `grouped`, the lanes it marks are passed over when they lie after `settledAfter` in the
// list (see CompareBlock: their matches would change nothing).
__attribute__((target(SONVERA_LANE_ISA))) void FindLaneHits(const TCompareTable& table,
                                                            const TLaneRow& row, size_t from,
                                                            size_t to, const TGroupedMarks* grouped,
                                                            int32_t settledAfter,
                                                            std::vector<TLaneHit>& hits) {
  constexpr size_t kLanes = TPrintLanes::kLanes;
  const __m256i low = _mm256_set1_epi32(int(row.Low)), high = _mm256_set1_epi32(int(row.High));
  const __m256i folder = _mm256_set1_epi32(row.FolderIndex);
  const __m256i after = _mm256_set1_epi32(row.After);
  const __m256i settled = _mm256_set1_epi32(settledAfter);
  const __m512i reach = _mm512_set1_epi64(row.Reach);
  const __m512i within = _mm512_set1_epi64(row.Within);
  const __m512i middleWithin = _mm512_set1_epi64(row.MiddleWithin);
  for (size_t k = from / kLanes; k * kLanes < to; ++k) {
    const TCompareLanes& group = table.Lanes(k);
    const __m256i durations =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group.Duration.data()));
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group.Index.data()));
    unsigned wanted = _mm256_cmp_epu32_mask(durations, low, _MM_CMPINT_NLT) &
                      _mm256_cmp_epu32_mask(durations, high, _MM_CMPINT_LE) &
                      _mm256_cmpgt_epi32_mask(index, after);
    if (row.SelfScan)
      wanted &=
          ~(unsigned(_mm256_cmpeq_epi32_mask(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group.FolderIndex.data())),
                folder)) &
            group.SelfScan);
    const size_t first = k * kLanes;
    if (first < from) wanted &= ~0u << (from - first);
    if (first + kLanes > to) wanted &= (1u << (to - first)) - 1;
    if (grouped != nullptr)
      wanted &= ~(unsigned(grouped->Word(k / 8) >> (8 * (k % 8)) & 0xFF) &
                  unsigned(_mm256_cmpgt_epi32_mask(index, settled)));
    if (wanted == 0) continue;
    unsigned scored = wanted & group.Whole;
    __m512i distance = _mm512_setzero_si512();
    if (scored != 0) {
      distance = GroupDistances(row.Print, group.Prints);
      scored = _mm512_mask_cmple_epi64_mask(__mmask8(scored), distance, within);
      if (scored != 0 && table.Tolerant()) {
        WithOffsets(table, row, k, kMiddleOffset, scored, distance);
        scored = _mm512_mask_cmple_epi64_mask(__mmask8(scored), distance, middleWithin);
        if (scored != 0)
          for (size_t p = 0; p < size_t(kOffsetPrintCount); ++p)
            if (p != kMiddleOffset) WithOffsets(table, row, k, p, scored, distance);
        scored = _mm512_mask_cmple_epi64_mask(__mmask8(scored), distance, reach);
      }
    }
    const unsigned other = wanted & ~unsigned(group.Whole);
    // Lanes the print and its offsets leave below the threshold may still match shifted: those
    // that pass the screen have their shifts scored one by one.
    unsigned rowFirst = 0, theirsFirst = 0;
    if (row.Shifts != nullptr) {
      const unsigned rest = wanted & group.Whole & ~scored;
      if (rest != 0) {
        rowFirst = ShiftScreenLanes(row, table.CoarseLanes(k), rest, true);
        theirsFirst = ShiftScreenLanes(row, table.CoarseLanes(k), rest, false);
      }
    }
    if ((scored | other | rowFirst | theirsFirst) == 0) continue;
    TLaneHit& hit = hits.emplace_back();
    hit.Group = k, hit.Scored = scored, hit.Other = other;
    hit.RowFirst = rowFirst, hit.TheirsFirst = theirsFirst;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hit.Distance.data()),
                        _mm512_cvtepi64_epi32(distance));
  }
}
SONVERA_AVX512_WARNINGS_ON
#endif

// The candidates [from, to) of a row with a whole print, eight at a time through the lane
// kernel; the lanes it leaves (no whole print) and those it finds are scored one by one with
// `score`, in candidate order.
template <class TScore, class TShifted>
void CompareLanes(TBlockRow& row, const TCompareTable& table, size_t from, size_t to,
                  const TGroupedMarks* grouped, int32_t settledAfter, double threshold,
                  const TScore& score, const TShifted& shifted, std::vector<TLaneHit>& hits) {
#if defined(SONVERA_HAVE_LANES)
  hits.clear();
  FindLaneHits(table, *row.Lanes, from, to, grouped, settledAfter, hits);
  for (const TLaneHit& hit : hits) {
    for (unsigned todo = hit.Scored | hit.Other | hit.RowFirst | hit.TheirsFirst; todo != 0;
         todo &= todo - 1) {
      const size_t k = size_t(std::countr_zero(todo));
      const size_t j = hit.Group * TPrintLanes::kLanes + k;
      float s = 0;
      if (hit.Scored >> k & 1)
        s = Score27(hit.Distance[k]);
      else if (hit.Other >> k & 1)
        s = score(row, j, table.Entry(j));
      else
        s = shifted(
            row, j, table.Entry(j),
            (hit.RowFirst >> k & 1 ? kAFirst : 0u) | (hit.TheirsFirst >> k & 1 ? kBFirst : 0u));
      if (double(s) >= threshold) row.AddMatch(table, j, s);
    }
  }
#else
  (void)row, (void)table, (void)from, (void)to, (void)grouped, (void)settledAfter;
  (void)threshold, (void)score, (void)shifted, (void)hits;
#endif
}

// Whether every entry in [from, to) is marked.
bool AllGrouped(const TGroupedMarks& grouped, size_t from, size_t to) {
  for (size_t j = from; j < to;) {
    const size_t w = j / 64, end = std::min(to, (w + 1) * 64);
    const size_t bits = end - j;
    const uint64_t want = (bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1) << (j % 64);
    if ((grouped.Word(w) & want) != want) return false;
    j = end;
  }
  return true;
}

}  // namespace

void CompareBlock(std::span<const TCompareJob> block, TDFinder& finder, double threshold) {
  CompareBlock(
      block,
      [&finder](const TCompareJob& work, size_t candidate, float score) {
        finder.AddMatch(score, *work.Item, work.Candidates->Record(candidate),
                        work.LeavePartnersFree);
        // Only now are they in a group: a mark is never ahead of the group.
        if (work.Grouped != nullptr && work.StartIndex >= 0) {
          const TCompareTable& table = *work.Candidates;
          work.Grouped->Mark(table.Slot(size_t(work.StartIndex)));
          if (!work.LeavePartnersFree) work.Grouped->Mark(table.Slot(candidate));
        }
      },
      threshold, finder.Stop.get_token());
}

void CompareBlock(std::span<const TCompareJob> block, const TMatchSink& sink, double threshold,
                  std::stop_token stop) {
  // An ordered task is done whatever happens, so the tasks after it never wait for it in vain.
  struct TDone {
    std::span<const TCompareJob> Block;
    size_t Next = 0;  // the rows before it have reported themselves done
    ~TDone() {
      for (size_t i = Next; i < Block.size(); ++i)
        if (Block[i].Order != nullptr) Block[i].Order->Done(Block[i].Ticket);
    }
  } done{block};
  if (block.empty() || stop.stop_requested()) return;
  std::vector<TBlockRow> rows;
  rows.reserve(block.size());
  const TCompareTable* table = nullptr;
  for (const TCompareJob& work : block) {
    if (work.Candidates == nullptr || work.Item == nullptr) return;
    table = work.Candidates;  // a block shares one table
    rows.emplace_back(work, threshold);
  }
  // The score of one pair that passed the folder and play-time tests.
  const int shiftReach = table->Tolerant() ? ShiftScreenReach(threshold) : -1;
  const int reach = LargestDistanceReaching(threshold);
  // A pair left below the threshold without shifts whose shifts in `directions` passed the
  // screen: when one of them reaches the threshold, the best of every print and shift, else 0.
  const auto shifted = [&](const TBlockRow& row, size_t j, const TCompareEntry& current,
                           unsigned directions) {
    const TCompareEntry& self = row.Self;
    const TShiftPrints& theirs = *table->Shifts(j);
    if (!ShiftReaches(self.Print, *row.Shifts, current.Print, theirs, directions, reach,
                      shiftReach))
      return 0.0f;
    const float unshifted = TolerantSimilarity(PackedSimilarity(self.Print, current.Print),
                                               self.Print, {row.Offsets.data(), row.OffsetCount},
                                               current.Print, theirs.Offsets, -1.0);
    return std::max(unshifted, ShiftedSimilarity(self.Print, *row.Shifts, current.Print, theirs));
  };
  const auto score = [&](const TBlockRow& row, size_t j, const TCompareEntry& current) {
    const TCompareEntry& self = row.Self;
    if (!self.HasPrint || !current.HasPrint) return 0.0f;
    const float plain = PackedSimilarity(self.Print, current.Print);
    if (!table->Tolerant()) return plain;
    // Most pairs lie below the tolerant band: they skip the call.
    float s = plain;
    if (double(plain) >= threshold - kPlainBand) {
      TPackedOffsets scratch;
      s = TolerantSimilarity(plain, self.Print, {row.Offsets.data(), row.OffsetCount},
                             current.Print, table->Offsets(j, scratch), threshold);
    }
    // A pair that matches without shifts keeps its score exactly.
    const TShiftPrints* theirs = table->Shifts(j);
    if (double(s) >= threshold || !row.Shifts || theirs == nullptr) return s;
    const unsigned directions = ShiftScreen(*row.Shifts, *theirs, shiftReach);
    return directions == 0 ? s : std::max(s, shifted(row, j, current, directions));
  };
  // The largest distances that reach the threshold, the plain band (with the tolerant match;
  // else the threshold again), the middle band and the shift screen's.
  const std::array<int, 4> reaches{
      reach, table->Tolerant() ? LargestDistanceReaching(threshold - kPlainBand) : reach,
      LargestDistanceReaching(threshold - kMiddleBand), shiftReach};
  for (TBlockRow& row : rows) row.PrepareLanes(*table, reaches, threshold);
  // Matches are grouped in list order, and one whose two records are both in a group changes
  // nothing. So a row in a group passes over the grouped candidates, and a row that has found a
  // match (it will be in a group from its first match on) those after its first match in the
  // list: the last place in the list after which grouped candidates are passed over, or none.
  const TGroupedMarks* grouped = block.front().Grouped;
  const auto settledAfter = [grouped, table](const TBlockRow& row) -> std::optional<int32_t> {
    if (grouped == nullptr || row.Work.StartIndex < 0) return std::nullopt;
    if (grouped->Grouped(table->Slot(size_t(row.Work.StartIndex)))) return -1;
    if (row.Matches.empty()) return std::nullopt;
    return row.FirstMatch;
  };
  std::vector<TLaneHit> hits;
  for (size_t run = 0; run < table->Runs(); ++run) {
    size_t begin = table->Size(), end = 0;
    for (const TBlockRow& row : rows) {
      const auto [first, last] = row.Slots[run];
      if (first < last) begin = std::min(begin, first), end = std::max(end, last);
    }
    for (size_t tile = begin; tile < end; tile += kTileCandidates) {
      const size_t tileEnd = std::min(end, tile + kTileCandidates);
      for (TBlockRow& row : rows) {
        const TCompareEntry& self = row.Self;
        const size_t from = std::max(tile, row.Slots[run].first);
        const size_t to = std::min(tileEnd, row.Slots[run].second);
        if (from >= to) continue;
        const std::optional<int32_t> after = settledAfter(row);
        const TGroupedMarks* skip = after ? grouped : nullptr;
        if (after == -1 && AllGrouped(*grouped, from, to)) continue;
        if (row.Lanes) {  // eight candidates at a time
          CompareLanes(row, *table, from, to, skip, after.value_or(-1), threshold, score, shifted,
                       hits);
          continue;
        }
        // settledAfter, brought up to date at each match (below INT32_MAX only with marks).
        int32_t skipAfter = after.value_or(INT32_MAX);
        for (size_t j = from; j < to; ++j) {
          const TCompareEntry& current = table->Entry(j);
          if (current.Index <= row.Work.StartIndex) continue;
          if (current.Index > skipAfter && grouped->Grouped(j)) continue;
          if (self.NoSelfScan && current.NoSelfScan && self.FolderIndex == current.FolderIndex)
            continue;  // both in one folder whose files are not compared with each other
          if (row.Bounded ? current.Duration < row.Low || current.Duration > row.High
                          : !PlayTimesFit(self.Duration, current.Duration, threshold))
            continue;
          const float s = score(row, j, current);
          if (double(s) >= threshold) {
            row.AddMatch(*table, j, s);
            if (const std::optional<int32_t> now = settledAfter(row)) skipAfter = *now;
          }
        }
      }
    }
  }
  // The matches as places in the list, in its order.
  for (TBlockRow& row : rows) {
    for (auto& m : row.Matches) m.first = size_t(table->Entry(m.first).Index);
    std::sort(row.Matches.begin(), row.Matches.end());
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const TCompareJob& work = rows[i].Work;
    if (work.Order != nullptr && !rows[i].Matches.empty()) work.Order->WaitTurn(work.Ticket);
    for (const auto& [j, score] : rows[i].Matches) sink(work, j, score);
    if (work.Order != nullptr) work.Order->Done(work.Ticket);
    done.Next = i + 1;
  }
}

}  // namespace sonvera
