#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sonvera {

enum TAttrOption : uint8_t { ffReadOnly, ffHidden, ffSystem, ffVolumeID, ffDirectory, ffArchive };
using TAttrOptions = uint8_t;  // a set of TAttrOption bits
constexpr TAttrOptions AttrSet(std::initializer_list<TAttrOption> options) {
  TAttrOptions set = 0;
  for (TAttrOption o : options) set = TAttrOptions(set | 1u << o);
  return set;
}

// Lists the files under one folder whose extension is in a mask list, in that folder alone or
// breadth-first through its whole tree. Only regular files are listed (a FIFO, socket or device
// is never opened); names starting with "." are hidden. Folder links are followed, except back
// into the folder itself or one of its ancestors. Unreadable folders contribute nothing.
class TFindFile {
 public:
  using TNotifyEvent = std::function<void(TFindFile& sender)>;
  using TNewPathEvent =
      std::function<void(TFindFile& sender, const std::string& newPath, bool& abort)>;

  bool Recurse = false;
  std::string Directory;
  // "*.ext" (lower case) or "*.*" for every file; matched ignoring case.
  std::vector<std::string> Filters;
  std::vector<std::string> Files;  // the result, in the order found
  TAttrOptions Attributes = AttrSet({ffReadOnly, ffHidden, ffSystem, ffArchive});
  TNotifyEvent BeforeExecute;
  TNotifyEvent AfterExecute;
  TNewPathEvent OnNewPath;  // before each folder is listed; may set Abort
  bool Abort = false;       // cleared only by the caller

  void Execute();

  // The folder a symbolic link points to (resolved fully), with a trailing "/"; any other path
  // unchanged, as is a link that cannot be resolved.
  static std::string ResolveLink(const std::string& path);

 private:
  struct TFolder;
  void ListFolder(const std::string& folder);
  void CollectSubfolders(const std::shared_ptr<const TFolder>& folder,
                         std::vector<std::shared_ptr<const TFolder>>& queue) const;
  bool Matches(const std::string& name) const;
  static std::pair<dev_t, ino_t> Identity(const TFolder& folder);

  TAttrOptions mask_ = 0;
};

}  // namespace sonvera
