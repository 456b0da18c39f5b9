/*
 * Before an action, builds a table of each result group's staying members and of the groups each
 * path belongs to; then, for each file, answers whether it may be touched. The constructor walks
 * the result rows once. WhyLeaveAlone combines those tables with the disk's state at the moment of
 * asking, so it must be asked file by file as the action proceeds.
 */
#include "fileops/TRemovalGuard.h"

#include <algorithm>

#include "platform/Files.h"
#include "results/TResultList.h"

namespace sonvera {

TRemovalGuard::TRemovalGuard(const TResultList& results,
                             const std::unordered_set<const TFileRecord*>& removing) {
  std::unordered_set<std::string> removedPaths;
  for (const TFileRecord* r : removing) removedPaths.insert(r->FullPath());
  std::unordered_map<const TDGroup*, size_t> index;
  for (const TResultRow& row : results.Rows()) {
    // A group gets its slot at its first row; later rows of the same group reuse that index, so
    // each group's members are filtered once.
    const auto [it, added] = index.emplace(row.Group, groups_.size());
    if (added) {
      TGroup group;
      group.Number = results.GroupNumber(row);
      // A member stays only when neither its record nor its path is among those removed, so a
      // second record naming a removed path does not count as staying.
      for (const TGroupMember& m : *row.Group)
        if (!removing.contains(m.Record) && !removedPaths.contains(m->FullPath()))
          group.Stays.push_back(m.Record);
      groups_.push_back(std::move(group));
    }
    std::vector<size_t>& of = groupsOf_[row.Record->FullPath()];
    // A path listed twice in one group records that group only once.
    if (std::find(of.begin(), of.end(), it->second) == of.end()) of.push_back(it->second);
  }
}

std::string TRemovalGuard::WhyLeaveAlone(const TFileRecord& record, bool removes) const {
  if (std::string why = ChangedSinceScan(record); !why.empty()) return why;
  if (!removes) return {};
  const auto of = groupsOf_.find(record.FullPath());
  if (of == groupsOf_.end()) return {};
  // The file's identity on disk; a staying member with the same identity (a link or another
  // spelling of the path) is not a second copy.
  const platform::TFileId self = platform::StatusOf(record.FullPath()).Id;
  for (const size_t g : of->second) {
    const TGroup& group = groups_[g];
    bool kept = false;
    for (const TFileRecord* other : group.Stays) {
      if (!ChangedSinceScan(*other).empty()) continue;
      if (platform::StatusOf(other->FullPath()).Id == self) continue;  // the same file
      kept = true;
      break;
    }
    if (!kept)
      return "It is the last copy of group " + std::to_string(group.Number) +
             ": no other file of the group stays, still there and unchanged since the scan.";
  }
  return {};
}

}  // namespace sonvera
