#include "results/TDFinder.h"

#include "base/PathParts.h"
#include "results/ResultColumns.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace sonvera {

namespace {
int openCaches GUARDED_BY(program::CacheLock) = 0;
}  // namespace

void TOpenCache::Reset(std::unique_ptr<TStorage> store) {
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

TDFinder::~TDFinder() {
  TMutexLock lock(program::CacheLock);
  Cache.Reset();
}

void TDFinder::Reset() {
  Skipped.clear();
  Notes.clear();
  Unscanned.clear();
  GroupList.clear();
  FileList.clear();
  PathList.clear();
  FileCount = 0;
  Progress = 0;
  ListedFiles = 0;
}

void TDFinder::ClearAll() {
  Method = cmAudio;
  Skipped.clear();
  Notes.clear();
  Unscanned.clear();
  FolderList.clear();
  CompareSource.clear();
  PathList.clear();
  FileList.clear();
  GroupList.clear();
  GroupNumbers.clear();
  ListedFiles = 0;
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
  std::lock_guard lock(GroupLock);
  if (b.Group != nullptr) {
    if (a.Group == nullptr) {
      b.Group->push_back({&a, score});
      a.Group = b.Group;
    }
    return;  // groups never merge
  }
  if (a.Group != nullptr) {
    a.Group->push_back({&b, score});
    if (!leavePartnersFree) b.Group = a.Group;
    return;
  }
  auto group = std::make_unique<TDGroup>();
  a.Group = group.get();
  if (!leavePartnersFree) b.Group = group.get();
  group->push_back({&a, 0.0f});
  group->push_back({&b, score});
  GroupList.push_back(std::move(group));
}

void TDFinder::ApplyPlayTimeRule(uint32_t limit) {
  for (size_t g = GroupList.size(); g-- > 0;) {
    TDGroup& group = *GroupList[g];
    uint32_t shortest = std::numeric_limits<int32_t>::max();
    for (const TFileRecord* r : group) shortest = std::min(shortest, r->Duration);
    for (size_t m = group.size(); m-- > 0;) {
      if (group[m]->Duration - shortest > limit) {  // unsigned difference
        if (group[m]->Group == &group) group[m]->Group = nullptr;
        group.erase(group.begin() + ptrdiff_t(m));
      }
    }
    if (group.size() <= 1) {
      for (TFileRecord* r : group)
        if (r->Group == &group) r->Group = nullptr;
      GroupNumbers.erase(&group);
      GroupList.erase(GroupList.begin() + ptrdiff_t(g));
    }
  }
}

void TDFinder::NumberGroups() {
  if (!GroupNumbers.empty()) return;
  for (size_t i = 0; i < GroupList.size(); ++i) GroupNumbers[GroupList[i].get()] = int32_t(i + 1);
}

void TDFinder::KeepGroupsWithSourceFiles() {
  if (CompareSource.empty() || FolderList.empty() || FolderList.front().Path != CompareSource)
    return;
  std::erase_if(GroupList, [&](const std::unique_ptr<TDGroup>& group) {
    const bool fromSource = std::any_of(group->begin(), group->end(), [&](const TGroupMember& m) {
      return m->PlainFullPath().starts_with(CompareSource);
    });
    if (fromSource) return false;
    for (const TGroupMember& m : *group)
      if (m->Group == group.get()) m->Group = nullptr;
    return true;
  });
}

void TDFinder::DropUngrouped() {
  // A record counts as grouped when any group holds it (a partner left free has no Group of its
  // own but is still referenced).
  std::unordered_set<const TFileRecord*> held;
  for (const auto& group : GroupList) held.insert(group->begin(), group->end());
  std::erase_if(FileList,
                [&](const std::unique_ptr<TFileRecord>& r) { return !held.contains(r.get()); });
}

}  // namespace sonvera

namespace sonvera {

void TDFinder::SortGroups(int column, bool descending, const std::function<void()>& betweenGroups) {
  SortDescending = descending ? 1 : 0;
  const auto before = [&](const TSortKey& a, const TSortKey& b) {
    const int order = CompareByColumn(column, a, b);
    return descending ? order > 0 : order < 0;
  };
  if ((column >= rcFileName && column <= rcSimilarity) || column == rcQuality) {
    for (size_t g = 0; g < GroupList.size(); ++g) {
      TDGroup& group = *GroupList[g];
      std::stable_sort(group.begin(), group.end(),
                       [&](const TGroupMember& a, const TGroupMember& b) {
                         return before({a.Record, a.Similarity, 0}, {b.Record, b.Similarity, 0});
                       });
      if (g % 100 == 0 && betweenGroups) betweenGroups();
    }
    std::stable_sort(GroupList.begin(), GroupList.end(),
                     [&](const std::unique_ptr<TDGroup>& a, const std::unique_ptr<TDGroup>& b) {
                       if (a->empty() || b->empty()) return false;
                       const TGroupMember& x = a->front();
                       const TGroupMember& y = b->front();
                       return before({x.Record, x.Similarity, 0}, {y.Record, y.Similarity, 0});
                     });
  } else if (column == rcGroup && !GroupNumbers.empty()) {
    std::stable_sort(
        GroupList.begin(), GroupList.end(),
        [&](const std::unique_ptr<TDGroup>& a, const std::unique_ptr<TDGroup>& b) {
          if (a->empty() || b->empty()) return false;
          const TFileRecord* none = a->front().Record;
          return before({none, 0, GroupNumberOf(a.get())}, {none, 0, GroupNumberOf(b.get())});
        });
  }
}

int32_t TDFinder::GroupNumberOf(const TDGroup* group) const {
  if (const auto found = GroupNumbers.find(group); found != GroupNumbers.end())
    return found->second;
  for (size_t i = 0; i < GroupList.size(); ++i)
    if (GroupList[i].get() == group) return int32_t(i + 1);
  return 0;
}

size_t TDFinder::GroupedFileCount() const {
  size_t count = 0;
  for (const auto& group : GroupList) count += group->size();
  return count;
}

size_t TDFinder::CheckedCount() const {
  return size_t(std::count_if(FileList.begin(), FileList.end(),
                              [](const auto& r) { return r->CheckState != 0; }));
}

int64_t TDFinder::CheckedSize() const {
  int64_t size = 0;
  for (const auto& r : FileList)
    if (r->CheckState != 0) size += r->FileSize;
  return size;
}

bool TDFinder::HasUserChecked() const {
  return std::any_of(FileList.begin(), FileList.end(),
                     [](const auto& r) { return r->CheckState == 2; });
}

}  // namespace sonvera
