/*
 * Keeps the flat list of rows a results view shows: one row per member of each non-empty group of
 * the finder, in group order. Through listening_, the list hears from the finder before records or
 * groups are freed, and drops the affected rows first, so no row is left pointing at freed memory.
 * Row edits are reported through the callbacks set by OnChanges. The remaining methods sort rows,
 * number groups, give each cell's text, and find the boundaries of group blocks for navigation.
 */
#include "results/TResultList.h"

#include <algorithm>
#include <unordered_set>

#include "base/ByteSize.h"
#include "results/TDFinder.h"

namespace sonvera {

// band flips only after a non-empty group, so neighbouring visible groups alternate. GroupPosition
// counts empty groups too. For example, with groups [A with two files, empty, B with one], A's
// rows get position 1 and band 0, and B's row gets position 3 and band 1.
void TResultList::Fill(TCompareMethod method, const std::function<void(TDGroup&)>& beforeGroup) {
  method_ = method;
  rows_.clear();
  // GroupedFileCount counts a file once for each group it is in, which matches the number of rows
  // built below.
  rows_.reserve(finder_.GroupedFileCount());
  uint8_t band = 0;
  for (size_t j = 0; j < finder_.Groups().size(); ++j) {
    TDGroup& group = *finder_.Groups()[j];
    if (group.empty()) continue;
    // beforeGroup receives the group before its rows are taken, so changes it makes to the members
    // show up in the rows.
    if (beforeGroup) beforeGroup(group);
    for (const TGroupMember& member : group)
      rows_.push_back({member.Record, &group, member.Similarity, uint32_t(j + 1), band});
    band ^= 1;
  }
}

TResultList::TResultList(TDFinder& finder) : finder_(finder), listening_(finder, *this) {}

void TResultList::ResultsGoing(const TRemoval& removal) {
  const auto touched = [&](const TResultRow& row) {
    return removal.Touches(row.Record, row.Group);
  };
  // When no row is affected, the function returns without calling rowsChanging_, so the view is
  // not told of a change that never happens.
  if (std::none_of(rows_.begin(), rows_.end(), touched)) return;
  if (rowsChanging_) rowsChanging_(true);
  std::erase_if(rows_, touched);
  if (rowsChanging_) rowsChanging_(false);
}

void TResultList::RecordChanged(const TFileRecord& record) {
  if (recordChanged_) recordChanged_(record);
}

void TResultList::OnChanges(std::function<void(bool before)> rowsChanging,
                            std::function<void(const TFileRecord&)> recordChanged) {
  rowsChanging_ = std::move(rowsChanging);
  recordChanged_ = std::move(recordChanged);
}

bool TResultList::PruneSingleFileGroups() {
  return finder_.PruneSingleFileGroups();
}

size_t TResultList::RemoveRecords(const TRecordSet& records) {
  return finder_.RemoveRecords(records);
}

void TResultList::RemoveGroups(const TGroupSet& groups) {
  finder_.RemoveGroups(groups);
}

// Each group is looked at once, at its first row. The check covers all of the group's members, not
// only the rows currently shown. Empty groups never count.
std::vector<int32_t> TResultList::FullyCheckedGroups() const {
  std::vector<int32_t> numbers;
  std::unordered_set<const TDGroup*> seen;
  for (const TResultRow& row : rows_) {
    if (!seen.insert(row.Group).second) continue;
    const bool all = !row.Group->empty() &&
                     std::all_of(row.Group->begin(), row.Group->end(),
                                 [](const TGroupMember& m) { return m.Record->CheckState != 0; });
    if (all) numbers.push_back(GroupNumber(row));
  }
  return numbers;
}

void TResultList::SortRows(int column, bool descending) {
  // The keys once per row (a group number is a map lookup), then the rows in their order.
  struct TKeyed {
    TSortKey Key;
    TResultRow Row;
  };
  std::vector<TKeyed> keyed;
  keyed.reserve(rows_.size());
  for (const TResultRow& row : rows_)
    keyed.push_back({{row.Record, row.Similarity, column == rcGroup ? GroupNumber(row) : 0}, row});
  // stable_sort keeps rows with equal keys in their current order, in descending order as well,
  // because only the comparison is reversed.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
    const int order = CompareByColumn(column, a.Key, b.Key);
    return descending ? order > 0 : order < 0;
  });
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i] = keyed[i].Row;
}

// Without an assigned number, a row uses the position recorded when Fill ran, not the group's
// current position in the finder.
int32_t TResultList::GroupNumber(const TResultRow& row) const {
  const int32_t assigned = finder_.AssignedGroupNumber(row.Group);
  return assigned != 0 ? assigned : int32_t(row.GroupPosition);
}

int TResultList::SimilarityPercent(const TResultRow& row) const {
  const bool scored =
      method_ == cmAudio || method_ == cmTitle || method_ == cmArtist || method_ == cmAlbum;
  return sonvera::SimilarityPercent(row.Similarity, scored);
}

TSortKey TResultList::KeyOf(const TResultRow& row) const {
  return {row.Record, row.Similarity, GroupNumber(row)};
}

std::string TResultList::CellText(const TResultRow& row, int column) const {
  // A column outside the table, or one without a Text function, gives an empty cell.
  if (column < 0 || column >= rcColumnCount) return {};
  const TColumnInfo& info = ResultColumns()[size_t(column)];
  return info.Text != nullptr ? info.Text(*this, row) : std::string();
}

bool TResultList::FirstOfItsGroup(size_t row) const {
  const TResultRow& r = rows_[row];
  return !r.Group->empty() && r.Group->front().Record == r.Record;
}

// Steps back past the rest of the current group, then on to a row holding its group's first
// member. If none is found it stops at row 0. For example, with rows grouped [A, A, B, B], from
// row 3 it moves to row 1; if that row is not A's first member, it moves on to row 0.
std::optional<size_t> TResultList::PreviousBlock(size_t row) const {
  if (row == 0 || row >= rows_.size()) return std::nullopt;
  const TDGroup* group = rows_[row].Group;
  size_t at = row;
  while (at > 0 && rows_[at].Group == group) --at;
  while (at > 0 && !FirstOfItsGroup(at)) --at;
  return at;
}

// Works like PreviousBlock in the other direction but never goes past the last row. For example,
// with rows [A, A, B, B], from row 0 it stops at row 2. The last row gives nullopt.
std::optional<size_t> TResultList::NextBlock(size_t row) const {
  if (rows_.empty() || row + 1 >= rows_.size()) return std::nullopt;
  const size_t last = rows_.size() - 1;
  const TDGroup* group = rows_[row].Group;
  size_t at = row;
  while (at < last && rows_[at].Group == group) ++at;
  while (at < last && !FirstOfItsGroup(at)) ++at;
  return at;
}

// Gives the inclusive bounds of the contiguous run of rows that share row's group. The row index
// must be valid, because it is not checked.
std::pair<size_t, size_t> TResultList::GroupRun(size_t row) const {
  const TDGroup* group = rows_[row].Group;
  size_t first = row, last = row;
  while (first > 0 && rows_[first - 1].Group == group) --first;
  while (last + 1 < rows_.size() && rows_[last + 1].Group == group) ++last;
  return {first, last};
}

}  // namespace sonvera
