/*
 * Holds the scan's files and duplicate groups and notifies registered listeners. files_ owns the
 * records and groups_ owns the groups. Each group lists member records with scores, and a record's
 * Group points back at the group holding it, or is null when it was added as a free partner.
 * Before groups or files are erased, Announce tells listeners what is going, so they still see
 * live objects; EraseRecords relies on its callers for that. NumberGroups assigns group numbers
 * once, and sorts leave them unchanged.
 */
#include "results/TDFinder.h"

#include "base/PathParts.h"
#include "results/ResultColumns.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace sonvera {

namespace {
// Counts the stores held over all TOpenCache objects. It is annotated as guarded by
// program::CacheLock.
int openCaches GUARDED_BY(program::CacheLock) = 0;
}  // namespace

void TOpenCache::Reset(std::unique_ptr<TStorage> store) {
  // Adjusts the count by the change in ownership: null to a store adds 1, a store to null
  // subtracts 1, and a store to another store changes nothing.
  openCaches += (store != nullptr) - (store_ != nullptr);
  store_ = std::move(store);
}

std::unique_ptr<TStorage> TOpenCache::Take() {
  if (store_) --openCaches;
  return std::move(store_);
}

int TOpenCache::OpenCount() {
  return openCaches;
}

bool TRemoval::Touches(const TFileRecord* record, const TDGroup* group) const {
  return Everything || (Records != nullptr && Records->contains(record)) ||
         (Groups != nullptr && Groups->contains(group));
}

TDFinder::TListening::TListening(TDFinder& finder, IResultsListener& listener)
    : finder_(&finder), listener_(listener) {
  // Registering here and leaving in the destructor keeps listeners_ limited to live listenings.
  // The finder's destructor nulls finder_, so a listening that outlives the finder does not touch
  // it.
  finder_->listeners_.push_back(this);
}

TDFinder::TListening::~TListening() {
  if (finder_ != nullptr) std::erase(finder_->listeners_, this);
}

TDFinder::~TDFinder() {
  // Listeners hear of the removal while every record and group is still alive.
  Announce({.Everything = true});
  for (TListening* listening : listeners_) listening->finder_ = nullptr;
  TMutexLock lock(program::CacheLock);
  // The cache is reset under program::CacheLock, the lock the open-cache count is annotated with.
  Cache.Reset();
}

void TDFinder::Announce(const TRemoval& removal) {
  for (TListening* listening : listeners_) listening->listener_.ResultsGoing(removal);
}

void TDFinder::AnnounceChanged(const TFileRecord& record) const {
  for (TListening* listening : listeners_) listening->listener_.RecordChanged(record);
}

void TDFinder::Reset() {
  // Keeps Method, FolderList and CompareSource, which ClearAll also clears.
  Announce({.Everything = true});
  Skipped.clear();
  Notes.clear();
  Unscanned.clear();
  groups_.clear();
  files_.clear();
  PathList.clear();
  FileCount = 0;
  Progress = 0;
  ListedFiles = 0;
}

void TDFinder::ClearAll() {
  Announce({.Everything = true});
  Method = cmAudio;
  Skipped.clear();
  Notes.clear();
  Unscanned.clear();
  FolderList.clear();
  CompareSource.clear();
  PathList.clear();
  files_.clear();
  groups_.clear();
  groupNumbers_.clear();
  ListedFiles = 0;
}

TFileRecord& TDFinder::AddRecord(std::unique_ptr<TFileRecord> record) {
  files_.push_back(std::move(record));
  return *files_.back();
}

void TDFinder::SortRecordsByPath() {
  std::vector<std::pair<std::string, std::unique_ptr<TFileRecord>>> byPath;
  byPath.reserve(files_.size());
  // Each full path is built once. The pairs then sort by the path's bytes, not by case-folded
  // text.
  for (auto& r : files_) byPath.emplace_back(r->PlainFullPath(), std::move(r));
  std::sort(byPath.begin(), byPath.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < files_.size(); ++i) files_[i] = std::move(byPath[i].second);
}

void TDFinder::SwapRecords(TFiles& other) {
  Announce({.Everything = true});
  files_.swap(other);
}

void TDFinder::Adopt(TFiles files, TGroups groups, std::map<const TDGroup*, int32_t> numbers) {
  Announce({.Everything = true});
  groups_ = std::move(groups);
  files_ = std::move(files);
  groupNumbers_ = std::move(numbers);
}

void TDFinder::EraseGroups(const TGroupSet& groups) {
  if (groups.empty()) return;
  Announce({.Groups = &groups});
  // Only members whose Group points at an erased group are freed. Free partners, and files that
  // another group owns, keep their pointer.
  for (const auto& group : groups_)
    if (groups.contains(group.get()))
      for (const TGroupMember& m : *group)
        if (m->Group == group.get()) m->Group = nullptr;
  for (const TDGroup* g : groups) groupNumbers_.erase(g);
  std::erase_if(groups_, [&](const auto& g) { return groups.contains(g.get()); });
}

void TDFinder::EraseRecords(const TRecordSet& records) {
  // Announces nothing, so callers announce before calling it.
  std::erase_if(files_, [&](const auto& r) { return records.contains(r.get()); });
}

size_t TDFinder::RemoveRecords(const TRecordSet& records) {
  if (records.empty()) return 0;
  TGroupSet emptied;
  for (const auto& group : groups_)
    if (std::all_of(group->begin(), group->end(),
                    [&](const TGroupMember& m) { return records.contains(m.Record); }))
      emptied.insert(group.get());
  Announce({.Records = &records, .Groups = &emptied});
  for (const auto& group : groups_)
    std::erase_if(*group, [&](const TGroupMember& m) { return records.contains(m.Record); });
  EraseGroups(emptied);
  const size_t before = files_.size();
  EraseRecords(records);
  // Answers how many owned files were erased; records in the set that files_ does not hold are not
  // counted.
  return before - files_.size();
}

void TDFinder::RemoveGroups(const TGroupSet& groups) {
  TRecordSet leaving;
  for (const auto& group : groups_)
    if (groups.contains(group.get()))
      for (const TGroupMember& m : *group) leaving.insert(m.Record);
  // A file that another group still holds stays (a batch target of several sources).
  for (const auto& group : groups_)
    if (!groups.contains(group.get()))
      for (const TGroupMember& m : *group) leaving.erase(m.Record);
  // Only files that no surviving group references are announced and erased. The groups go first,
  // so their back-pointers are cleared while the records still exist.
  Announce({.Records = &leaving, .Groups = &groups});
  EraseGroups(groups);
  EraseRecords(leaving);
}

bool TDFinder::PruneSingleFileGroups() {
  TGroupSet single;
  for (const auto& group : groups_)
    if (group->size() == 1) single.insert(group.get());
  if (single.empty()) return false;
  RemoveGroups(single);
  return true;
}

void TDFinder::ClearGroups() {
  if (groups_.empty()) return;
  Announce({.Everything = true});
  for (const auto& group : groups_)
    for (const TGroupMember& m : *group)
      if (m->Group == group.get()) m->Group = nullptr;
  groups_.clear();
  groupNumbers_.clear();
}

void TDFinder::DropUngrouped() {
  // A record counts as grouped when any group holds it (a partner left free has no Group of its
  // own but is still referenced).
  TRecordSet held;
  for (const auto& group : groups_) held.insert(group->begin(), group->end());
  TRecordSet ungrouped;
  for (const auto& r : files_)
    if (!held.contains(r.get())) ungrouped.insert(r.get());
  if (ungrouped.empty()) return;
  Announce({.Records = &ungrouped});
  EraseRecords(ungrouped);
}

void TDFinder::AddGroup(std::unique_ptr<TDGroup> group) {
  groups_.push_back(std::move(group));
}

void TDFinder::Prune(const std::function<bool(const TDGroup&, const TGroupMember&)>& keep,
                     size_t minimum) {
  TGroupSet dissolved;
  for (const auto& g : groups_) {
    TDGroup& group = *g;
    std::vector<char> stays(group.size());
    // Every verdict is taken before the group is compacted, so keep always sees the group as it
    // was.
    for (size_t m = 0; m < group.size(); ++m) stays[m] = keep(group, group[m]);
    size_t next = 0;
    for (size_t m = 0; m < group.size(); ++m) {
      if (stays[m]) {
        group[next++] = group[m];
      } else if (group[m]->Group == &group) {
        group[m]->Group = nullptr;
      }
    }
    group.resize(next);
    // Example: with minimum 2 and three members of which two are dropped, one member is left, so
    // the group is dissolved and EraseGroups frees that member.
    if (group.size() < minimum) dissolved.insert(&group);
  }
  EraseGroups(dissolved);
}

bool TDFinder::FolderHasOption(std::string_view path, uint32_t bit) const {
  for (const TFolderEntry& f : FolderList)
    if ((uint32_t(f.Options) >> bit & 1u) != 0 && path.starts_with(f.Path)) return true;
  return false;
}

int32_t TDFinder::FolderIndexOf(std::string_view path) const {
  const std::string_view folder = FolderPart(path);
  for (size_t i = 0; i < FolderList.size(); ++i)
    if (folder.starts_with(FolderList[i].Path)) return int32_t(i);
  return -1;
}

void TDFinder::MarkFolder(TFileRecord& record) const {
  record.NoSelfScan = FolderHasOption(record.PlainFolder(), kFolderBitNoSelfScan);
  record.FolderIndex = FolderIndexOf(record.PlainFullPath());
}

void TDFinder::AddMatch(float score, TFileRecord& a, TFileRecord& b, bool leavePartnersFree) {
  // Edits of groups and Group pointers happen under groupLock_.
  TMutexLock lock(groupLock_);
  // When both records are grouped, nothing changes. When only b is grouped, a joins b's group with
  // this score.
  if (b.Group != nullptr) {
    if (a.Group == nullptr) {
      b.Group->push_back({&a, score});
      a.Group = b.Group;
    }
    return;  // groups never merge
  }
  if (a.Group != nullptr) {
    a.Group->push_back({&b, score});
    // With leavePartnersFree, b is listed but keeps no Group, so later matches can still put it
    // into other groups.
    if (!leavePartnersFree) b.Group = a.Group;
    return;
  }
  auto group = std::make_unique<TDGroup>();
  a.Group = group.get();
  if (!leavePartnersFree) b.Group = group.get();
  // a opens the group with score 0, which the similarity column shows as 100%.
  group->push_back({&a, 0.0f});
  group->push_back({&b, score});
  groups_.push_back(std::move(group));
}

void TDFinder::ApplyPlayTimeRule(uint32_t limit) {
  std::unordered_map<const TDGroup*, uint32_t> shortest;
  for (const auto& group : groups_) {
    // Every member's duration is at least its group's minimum, so the unsigned difference below
    // cannot wrap.
    uint32_t least = std::numeric_limits<int32_t>::max();
    for (const TFileRecord* r : *group) least = std::min(least, r->Duration);
    shortest[group.get()] = least;
  }
  Prune(
      [&](const TDGroup& group, const TGroupMember& m) {
        // Example: with durations 180, 183 and 200 and limit 5, the file at 200 lies 20 past 180
        // and leaves, while the other two stay. Groups left with fewer than two files dissolve.
        return m->Duration - shortest[&group] <= limit;  // unsigned difference
      },
      2);
}

void TDFinder::NumberGroups() {
  // Numbers are given only once. While groupNumbers_ holds any, later calls and sorts keep them.
  if (!groupNumbers_.empty()) return;
  for (size_t i = 0; i < groups_.size(); ++i) groupNumbers_[groups_[i].get()] = int32_t(i + 1);
}

void TDFinder::KeepGroupsWithSourceFiles() {
  // Acts only in the Compare Folders layout, recognised by the source being the first folder
  // entry.
  if (CompareSource.empty() || FolderList.empty() || FolderList.front().Path != CompareSource)
    return;
  TGroupSet without;
  for (const auto& group : groups_)
    if (std::none_of(group->begin(), group->end(), [&](const TGroupMember& m) {
          return m->PlainFullPath().starts_with(CompareSource);
        }))
      without.insert(group.get());
  // Groups without a source file are erased, but their files stay in the list.
  EraseGroups(without);
}

}  // namespace sonvera

namespace sonvera {

void TDFinder::SortGroups(int column, bool descending, const std::function<void()>& betweenGroups) {
  const auto before = [&](const TSortKey& a, const TSortKey& b) {
    const int order = CompareByColumn(column, a, b);
    return descending ? order > 0 : order < 0;
  };
  // The columns from File Name through Similarity, and Quality, sort files within each group and
  // then the groups by their first file. The check box column sorts nothing.
  if ((column >= rcFileName && column <= rcSimilarity) || column == rcQuality) {
    for (size_t g = 0; g < groups_.size(); ++g) {
      TDGroup& group = *groups_[g];
      std::stable_sort(group.begin(), group.end(),
                       [&](const TGroupMember& a, const TGroupMember& b) {
                         return before({a.Record, a.Similarity, 0}, {b.Record, b.Similarity, 0});
                       });
      // Calls betweenGroups on groups 0, 100, 200 and so on, letting the caller run between long
      // sorts.
      if (g % 100 == 0 && betweenGroups) betweenGroups();
    }
    std::stable_sort(groups_.begin(), groups_.end(),
                     [&](const std::unique_ptr<TDGroup>& a, const std::unique_ptr<TDGroup>& b) {
                       if (a->empty() || b->empty()) return false;
                       const TGroupMember& x = a->front();
                       const TGroupMember& y = b->front();
                       return before({x.Record, x.Similarity, 0}, {y.Record, y.Similarity, 0});
                     });
  } else if (column == rcGroup && !groupNumbers_.empty()) {
    std::stable_sort(
        groups_.begin(), groups_.end(),
        [&](const std::unique_ptr<TDGroup>& a, const std::unique_ptr<TDGroup>& b) {
          if (a->empty() || b->empty()) return false;
          // Only GroupNumber is compared for this column; the first record just fills the key's
          // other field.
          const TFileRecord* none = a->front().Record;
          return before({none, 0, GroupNumberOf(a.get())}, {none, 0, GroupNumberOf(b.get())});
        });
  }
}

int32_t TDFinder::GroupNumberOf(const TDGroup* group) const {
  if (const auto found = groupNumbers_.find(group); found != groupNumbers_.end())
    return found->second;
  // Without stored numbers, a group's number is its position plus one. The answer is 0 when the
  // group is not held.
  for (size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i].get() == group) return int32_t(i + 1);
  return 0;
}

size_t TDFinder::GroupedFileCount() const {
  size_t count = 0;
  for (const auto& group : groups_) count += group->size();
  return count;
}

size_t TDFinder::CheckedCount() const {
  // Counts every nonzero state, 1 as well as 2.
  return size_t(std::count_if(files_.begin(), files_.end(),
                              [](const auto& r) { return r->CheckState != 0; }));
}

int64_t TDFinder::CheckedSize() const {
  int64_t size = 0;
  for (const auto& r : files_)
    if (r->CheckState != 0) size += r->FileSize;
  return size;
}

bool TDFinder::HasUserChecked() const {
  return std::any_of(files_.begin(), files_.end(),
                     [](const auto& r) { return r->CheckState == 2; });
}

}  // namespace sonvera
