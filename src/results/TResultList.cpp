#include "results/TResultList.h"

#include <algorithm>
#include <unordered_set>

#include "base/ByteSize.h"
#include "results/TDFinder.h"

namespace sonvera {

void TResultList::Fill(TCompareMethod method, const std::function<void(TDGroup&)>& beforeGroup) {
  method_ = method;
  rows_.clear();
  rows_.reserve(finder_.GroupedFileCount());
  uint8_t band = 0;
  for (size_t j = 0; j < finder_.GroupList.size(); ++j) {
    TDGroup& group = *finder_.GroupList[j];
    if (group.empty()) continue;
    if (beforeGroup) beforeGroup(group);
    for (const TGroupMember& member : group)
      rows_.push_back({member.Record, &group, member.Similarity, uint32_t(j + 1), band});
    band ^= 1;
  }
}

bool TResultList::PruneSingleFileGroups() {
  std::unordered_set<const TDGroup*> single;
  for (const auto& group : finder_.GroupList)
    if (group->size() == 1) single.insert(group.get());
  if (single.empty()) return false;
  std::unordered_set<const TFileRecord*> leaving;
  std::erase_if(rows_, [&](const TResultRow& row) { return single.contains(row.Group); });
  for (const TDGroup* group : single) {
    leaving.insert(group->front().Record);
    finder_.GroupNumbers.erase(group);
  }
  std::erase_if(finder_.GroupList, [&](const auto& g) { return single.contains(g.get()); });
  // A record still held by another group (a batch target) stays.
  for (const auto& group : finder_.GroupList)
    for (const TGroupMember& m : *group) leaving.erase(m.Record);
  std::erase_if(finder_.FileList, [&](const auto& r) { return leaving.contains(r.get()); });
  return true;
}

size_t TResultList::RemoveRecords(const std::unordered_set<const TFileRecord*>& records) {
  if (records.empty()) return 0;
  std::erase_if(rows_, [&](const TResultRow& row) { return records.contains(row.Record); });
  std::unordered_set<const TDGroup*> emptied;
  for (const auto& group : finder_.GroupList) {
    std::erase_if(*group, [&](const TGroupMember& m) { return records.contains(m.Record); });
    if (group->empty()) emptied.insert(group.get());
  }
  for (const TDGroup* g : emptied) finder_.GroupNumbers.erase(g);
  std::erase_if(finder_.GroupList, [&](const auto& g) { return emptied.contains(g.get()); });
  const size_t before = finder_.FileList.size();
  std::erase_if(finder_.FileList, [&](const auto& r) { return records.contains(r.get()); });
  return before - finder_.FileList.size();
}

void TResultList::RemoveGroups(const std::unordered_set<const TDGroup*>& groups) {
  std::unordered_set<const TFileRecord*> leaving;
  for (const auto& group : finder_.GroupList)
    if (groups.contains(group.get()))
      for (const TGroupMember& m : *group) leaving.insert(m.Record);
  // A file that another group still holds stays (a batch target of several sources).
  for (const auto& group : finder_.GroupList)
    if (!groups.contains(group.get()))
      for (const TGroupMember& m : *group) leaving.erase(m.Record);
  std::erase_if(rows_, [&](const TResultRow& row) { return groups.contains(row.Group); });
  for (const TDGroup* g : groups) finder_.GroupNumbers.erase(g);
  std::erase_if(finder_.GroupList, [&](const auto& g) { return groups.contains(g.get()); });
  std::erase_if(finder_.FileList, [&](const auto& r) { return leaving.contains(r.get()); });
}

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
  std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
    const int order = CompareByColumn(column, a.Key, b.Key);
    return descending ? order > 0 : order < 0;
  });
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i] = keyed[i].Row;
}

int32_t TResultList::GroupNumber(const TResultRow& row) const {
  const auto found = finder_.GroupNumbers.find(row.Group);
  return found != finder_.GroupNumbers.end() ? found->second : int32_t(row.GroupPosition);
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
  if (column < 0 || column >= rcColumnCount) return {};
  const TColumnInfo& info = ResultColumns()[size_t(column)];
  return info.Text != nullptr ? info.Text(*this, row) : std::string();
}

bool TResultList::FirstOfItsGroup(size_t row) const {
  const TResultRow& r = rows_[row];
  return !r.Group->empty() && r.Group->front().Record == r.Record;
}

std::optional<size_t> TResultList::PreviousBlock(size_t row) const {
  if (row == 0 || row >= rows_.size()) return std::nullopt;
  const TDGroup* group = rows_[row].Group;
  size_t at = row;
  while (at > 0 && rows_[at].Group == group) --at;
  while (at > 0 && !FirstOfItsGroup(at)) --at;
  return at;
}

std::optional<size_t> TResultList::NextBlock(size_t row) const {
  if (rows_.empty() || row + 1 >= rows_.size()) return std::nullopt;
  const size_t last = rows_.size() - 1;
  const TDGroup* group = rows_[row].Group;
  size_t at = row;
  while (at < last && rows_[at].Group == group) ++at;
  while (at < last && !FirstOfItsGroup(at)) ++at;
  return at;
}

std::pair<size_t, size_t> TResultList::GroupRun(size_t row) const {
  const TDGroup* group = rows_[row].Group;
  size_t first = row, last = row;
  while (first > 0 && rows_[first - 1].Group == group) --first;
  while (last + 1 < rows_.size() && rows_[last + 1].Group == group) ++last;
  return {first, last};
}

}  // namespace sonvera
