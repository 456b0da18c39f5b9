#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/TFileRecord.h"

namespace sonvera {

class TResultList;

// Decides, just before an action touches a file of the results, whether it may: the file must
// still be the one the scan saw, and when the action takes it away (trash, delete), each group
// it stands in must keep another file that stays: one not being removed, still there unchanged,
// and not the same file under another name (a link, or a path spelled differently). Asked file
// by file as the action goes, so that what happened to earlier files and to the disk counts.
class TRemovalGuard {
 public:
  // removing: the records the action takes away (the checked ones of a Perform, the selected
  // ones of a delete).
  TRemovalGuard(const TResultList& results, const std::unordered_set<const TFileRecord*>& removing);

  // "" when the action may touch the file; else why the file is left alone. removes: the action
  // takes the file away from its place (not a copy or a move, which leave a copy of it).
  std::string WhyLeaveAlone(const TFileRecord& record, bool removes) const;

 private:
  struct TGroup {
    int32_t Number = 0;
    std::vector<const TFileRecord*> Stays;  // the members no action removes
  };
  std::vector<TGroup> groups_;
  // By path: the groups a file stands in (one file may stand in several under one path).
  std::unordered_map<std::string, std::vector<size_t>> groupsOf_;
};

}  // namespace sonvera
