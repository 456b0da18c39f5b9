#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

#include "fingerprint/TOffsetPrints.h"
#include "fingerprint/TPackedPrint.h"
#include "store/TFileRecord.h"

namespace sonvera {

class TDFinder;

// What a comparison reads of one record, laid out contiguously for the compare phase: play
// time, self-scan mark and folder, and the packed fingerprint. Made once after loading, when
// the records no longer change (only their groups do).
struct TCompareEntry {
  // The fields every pair reads first share a cache line with the start of the print.
  uint32_t Duration = 0;
  int32_t FolderIndex = 0;
  bool NoSelfScan = false;
  bool HasPrint = false;
  int32_t OffsetsAt = -1;  // where the table keeps the offset prints, -1 without them, or
                           // kOffsetsInLanes
  int32_t ShiftsAt = -1;   // where it keeps the shift prints, -1 when the file takes no part
  int32_t Index = 0;       // the record's place in the list the table was made from
  TPackedPrint Print;

  explicit TCompareEntry(const TFileRecord& record);
};

// The packed offset prints of one record.
using TPackedOffsets = std::array<TPackedPrint, kOffsetPrintCount>;
// An entry whose offset prints are all whole, kept only in the table's lanes.
constexpr int32_t kOffsetsInLanes = -2;

// Eight consecutive entries as the lane kernel reads them: the prints word by word and what the
// pair tests read of each.
struct TCompareLanes {
  TPrintLanes Prints;
  std::array<uint32_t, TPrintLanes::kLanes> Duration{};
  std::array<int32_t, TPrintLanes::kLanes> FolderIndex{};
  std::array<int32_t, TPrintLanes::kLanes> Index{};  // TCompareEntry::Index
  uint8_t SelfScan = 0;                              // lanes whose record is NoSelfScan
  uint8_t Whole = 0;  // lanes with a whole print (IsWholePrint); the others are scored one by one
  // With the tolerant match: the lanes whose offset print 0, 1, 2 is whole.
  std::array<uint8_t, kOffsetPrintCount> OffsetWhole{};
};

// The coarse prints of eight consecutive entries for the shift screen (TShiftPrints' four, lane
// k of each row), and the lanes whose files take part in the shifts.
struct alignas(64) TCoarseLanes {
  std::array<std::array<uint64_t, TPrintLanes::kLanes>, TShiftPrints::kCoarse> Low{};
  std::array<std::array<uint64_t, TPrintLanes::kLanes>, TShiftPrints::kCoarse> High{};
  uint8_t Shiftable = 0;
};

// The records of a compare phase as the compare reads them. With the tolerant match the offset
// prints are kept apart from the entries, which the plain walk streams through: only pairs in
// the tolerant band read them.
// The list is cut into a few runs of consecutive records, and the entries of each run are in the
// order of their play times (records of one play time in list order): the candidates whose play
// times fit a record's are one run of slots in each, so the pairs the play-time test rules out
// are never walked, and a record walks only the runs from its own on (the candidates after it).
// Entry, Offsets, Shifts, the lanes and TGroupedMarks count in slots; Record, a job's StartIndex
// and the matches a compare reports count in the list.
class TCompareTable {
 public:
  explicit TCompareTable(const std::vector<std::unique_ptr<TFileRecord>>& records,
                         bool tolerant = false);
  size_t Size() const { return entries_.size(); }
  const TCompareEntry& Entry(size_t slot) const { return entries_[slot]; }
  // Record i of the list, and its slot.
  TFileRecord& Record(size_t i) const { return *records_[i]; }
  size_t Slot(size_t i) const { return slots_[i]; }
  // The runs: run r holds records [r * RunLength(), (r + 1) * RunLength()) of the list.
  size_t Runs() const { return runStarts_.size() - 1; }
  size_t RunLength() const { return runLength_; }
  // The slots of run r whose play times lie in [low, high], as [first, end).
  std::pair<size_t, size_t> SlotsWithin(size_t run, uint32_t low, uint32_t high) const;
  bool Tolerant() const { return tolerant_; }
  // The offset prints of entry j; empty without them. Those the lanes hold are unpacked into
  // `scratch`.
  std::span<const TPackedPrint> Offsets(size_t j, TPackedOffsets& scratch) const;
  // Entries 8k..8k+7 as lanes; none unless the lane kernel was active when the table was made.
  bool HasLanes() const { return !lanes_.empty(); }
  const TCompareLanes& Lanes(size_t k) const { return lanes_[k]; }
  // With the tolerant match, the offset prints of those entries (0 where there are none).
  const std::array<TPrintLanes, kOffsetPrintCount>& OffsetLanes(size_t k) const {
    return offsetLanes_[k];
  }
  // With the tolerant match, entry j's shift prints (null when its file takes no part), and
  // those of entries 8k..8k+7 as coarse lanes.
  const TShiftPrints* Shifts(size_t j) const {
    const int32_t at = entries_[j].ShiftsAt;
    return at < 0 ? nullptr : &shifts_[size_t(at)];
  }
  const TCoarseLanes& CoarseLanes(size_t k) const { return coarseLanes_[k]; }

 private:
  std::vector<TCompareEntry> entries_;
  std::vector<uint32_t> slots_;  // the slot of each record of the list
  size_t runLength_ = 1;
  std::vector<size_t> runStarts_;  // each run's first slot, and the end
  std::vector<TCompareLanes> lanes_;
  std::vector<std::array<TPrintLanes, kOffsetPrintCount>> offsetLanes_;
  std::vector<TPackedOffsets> offsets_;
  std::vector<TShiftPrints> shifts_;
  std::vector<TCoarseLanes> coarseLanes_;
  const std::vector<std::unique_ptr<TFileRecord>>& records_;
  bool tolerant_ = false;
};

// Lets compare tasks group their matches in the order the tasks were handed out, whatever order
// they finish in, so that two runs over the same records give the same groups (chains depend
// on the order of the matches). A task without matches never waits.
class TMatchOrder {
 public:
  explicit TMatchOrder(size_t tasks) : done_(tasks, false) {}
  // Waits until every task with a smaller ticket is done.
  void WaitTurn(size_t ticket);
  void Done(size_t ticket);

 private:
  std::mutex lock_;
  std::condition_variable turn_;
  std::vector<bool> done_;
  size_t next_ = 0;  // the smallest ticket not done
};

// Which entries of a table are in a group, as the finder groups matches, one bit a slot. A match
// whose two records are both in a group already changes nothing (groups never merge, and a
// grouped partner keeps its group), and a record stays in a group until the compare ends; so a
// row that is in a group, or has already found a match, need not score the grouped candidates.
// Marks are set after the group is, so a mark seen is always true; one not yet seen only costs
// the pair its score.
class TGroupedMarks {
 public:
  explicit TGroupedMarks(size_t entries) : words_((entries + 63) / 64) {}
  void Mark(size_t j) {
    // Most marks are there already (a row marks itself at each match): no write then.
    if (!Grouped(j)) words_[j / 64].fetch_or(uint64_t(1) << (j % 64), std::memory_order_relaxed);
  }
  bool Grouped(size_t j) const { return (Word(j / 64) >> (j % 64) & 1) != 0; }
  // Entries 64w..64w+63, one bit each.
  uint64_t Word(size_t w) const { return words_[w].load(std::memory_order_relaxed); }

 private:
  std::vector<std::atomic<uint64_t>> words_;
};

// The work item of one compare task: one record against the candidates after StartIndex (all of
// them with -1). With Order, the task groups its matches when its Ticket's turn comes.
struct TCompareJob {
  int StartIndex = -1;
  const TCompareTable* Candidates = nullptr;
  TFileRecord* Item = nullptr;
  bool LeavePartnersFree = false;
  TMatchOrder* Order = nullptr;
  size_t Ticket = 0;
  // With a finder: its grouped entries, when the item is entry StartIndex of the table and its
  // matches go to that finder (which then marks them); grouped pairs are then not scored.
  TGroupedMarks* Grouped = nullptr;
};

// Compares the item with its candidates: skips pairs of one self-scan folder and pairs whose
// play times differ more than the threshold allows, scores the others and groups those that
// reach the threshold (percent / 100); with a tolerant table, by TolerantSimilarity. Does nothing
// when the scan was stopped before it began.
void CompareTask(const TCompareJob& work, TDFinder& finder, double threshold);

// The same for several items against one table, walked in tiles of candidates that stay in
// the cache while every item of the block is scored against them (rather than each item
// streaming the whole table). Each item's matches are grouped in candidate order, the items in
// block order (and, with Order, each when its ticket's turn comes): the results are those of
// one CompareTask per item.
void CompareBlock(std::span<const TCompareJob> block, TDFinder& finder, double threshold);
// Where a block's matches go instead of the finder's groups: the item's work, the candidate's
// place in the list the table was made from and the score, each item's matches in candidate order
// (an item's calls come from one thread; Order is honoured as above). Nothing is compared once stop
// is requested (the tasks still report themselves done).
using TMatchSink = std::function<void(const TCompareJob& work, size_t candidate, float score)>;
void CompareBlock(std::span<const TCompareJob> block, const TMatchSink& sink, double threshold,
                  std::stop_token stop = {});
// Items per block: enough to reuse a tile, few enough to keep every worker busy.
constexpr size_t kCompareBlockRows = 32;

// The play-time test of a pair: min / max in double precision reaches the threshold.
bool PlayTimesFit(uint32_t a, uint32_t b, double threshold);
// The play times that fit with `duration` form the interval [low, high] (low > high: none).
void FittingPlayTimes(uint32_t duration, double threshold, uint32_t& low, uint32_t& high);

}  // namespace sonvera
