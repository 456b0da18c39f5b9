#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "persist/TCompareMethod.h"
#include "results/ResultColumns.h"
#include "results/TDFinder.h"
#include "store/TFileRecord.h"

namespace sonvera {

// A row of the results: a handle to one file of one group, with what the fill decided for it
// (the band colour travels with the row when rows are sorted on their own).
struct TResultRow {
  TFileRecord* Record = nullptr;
  const TDGroup* Group = nullptr;
  float Similarity = 0;        // the member's score in its group
  uint32_t GroupPosition = 0;  // 1-based place of the group in GroupList at fill time
  uint8_t Band = 0;            // 0 or 1: non-empty groups filled before this row's, modulo 2
  // Whether the file was there when first shown after the fill (-1: not asked yet); kept with the
  // row so painting does not ask the disk again.
  mutable int8_t OnDisk = -1;
};

// The rows of the results over the finder's groups: filled in group order (empty groups take no
// rows and no band), sorted row by row or refilled after a group-preserving sort, pruned of
// groups with one file left. Cell texts are worked out from the records on demand.
// The rows never outlive what they show: the finder tells the list before it frees records or
// groups, and the list drops their rows (telling its owner before and after).
class TResultList final : public IResultsListener {
 public:
  explicit TResultList(TDFinder& finder);
  TResultList(const TResultList&) = delete;
  TResultList& operator=(const TResultList&) = delete;

  // rowsChanging(true) runs before rows go because their records or groups are freed,
  // rowsChanging(false) after; recordChanged when a shown record changed in place.
  void OnChanges(std::function<void(bool before)> rowsChanging,
                 std::function<void(const TFileRecord&)> recordChanged);

  // Rebuilds the rows; beforeGroup runs on each non-empty group before its rows are made (the
  // auto check). method decides the similarity percentages.
  void Fill(TCompareMethod method, const std::function<void(TDGroup&)>& beforeGroup = {});
  void Clear() { rows_.clear(); }
  // Removes every group with exactly one file left, that file's row, and the file itself from
  // the results; answers whether anything was removed.
  bool PruneSingleFileGroups();

  // Takes files out of the results: their rows, their places in their groups (groups left
  // empty go too) and the records themselves. Answers how many records went.
  size_t RemoveRecords(const TRecordSet& records);
  // Takes whole groups out with their rows and files (a file still in another group stays).
  void RemoveGroups(const TGroupSet& groups);
  // The numbers of the groups in which every file is checked, in row order.
  std::vector<int32_t> FullyCheckedGroups() const;

  // Sorts the rows on their own by a column's key (rows of a group may end up apart).
  void SortRows(int column, bool descending);

  const std::vector<TResultRow>& Rows() const { return rows_; }
  size_t Size() const { return rows_.size(); }
  TCompareMethod Method() const { return method_; }
  int32_t GroupNumber(const TResultRow& row) const;
  int SimilarityPercent(const TResultRow& row) const;
  TSortKey KeyOf(const TResultRow& row) const;

  // The text of a cell for the columns the core can write (all but the date, which follows the
  // user's locale, and the check box); "" for those.
  std::string CellText(const TResultRow& row, int column) const;

  // The row to jump to for Left/B and Right/F: the first row of the previous or next block of
  // rows of one group; nullopt when there is none (row 0, the last row).
  std::optional<size_t> PreviousBlock(size_t row) const;
  std::optional<size_t> NextBlock(size_t row) const;
  // The contiguous run of rows of the row's group around it: [first, last].
  std::pair<size_t, size_t> GroupRun(size_t row) const;

 private:
  bool FirstOfItsGroup(size_t row) const;
  void ResultsGoing(const TRemoval& removal) override;
  void RecordChanged(const TFileRecord& record) override;

  TDFinder& finder_;
  std::function<void(bool)> rowsChanging_;
  std::function<void(const TFileRecord&)> recordChanged_;
  TCompareMethod method_ = cmAudio;
  std::vector<TResultRow> rows_;
  TDFinder::TListening listening_;  // last: it goes first
};

}  // namespace sonvera
