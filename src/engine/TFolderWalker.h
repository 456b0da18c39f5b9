#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Files.h"

namespace sonvera {

enum TAttrOption : uint8_t { ffReadOnly, ffHidden, ffSystem, ffVolumeID, ffDirectory, ffArchive };
using TAttrOptions = uint8_t;  // a set of TAttrOption bits
constexpr TAttrOptions AttrSet(std::initializer_list<TAttrOption> options) {
  TAttrOptions set = 0;
  for (TAttrOption o : options) set = TAttrOptions(set | 1u << o);
  return set;
}

// Folders and files a walk has met, by device and inode. One scan shares it between the runs
// over its folders, so that however links join them no folder is walked twice and no file is
// listed twice (one file under two paths would be reported as its own duplicate).
struct TWalkVisits {
  std::unordered_set<platform::TFileId, platform::TFileIdHash> Folders, Files;
};

// Lists the files under one folder whose extension is in a mask list, in that folder alone or
// breadth-first through its whole tree. Only regular files are listed (a FIFO, socket or device
// is never opened); names starting with "." are hidden. Folder links are followed, but a folder
// or file already met (by device and inode) is skipped: the first path found wins.
// Unreadable folders contribute nothing.
class TFolderWalker {
 public:
  using TNotifyEvent = std::function<void(TFolderWalker& sender)>;
  using TNewPathEvent =
      std::function<void(TFolderWalker& sender, const std::string& newPath, bool& abort)>;

  bool Recurse = false;
  std::string Directory;
  // "*.ext" (lower case) or "*.*" for every file; matched ignoring case.
  std::vector<std::string> Filters;
  std::vector<std::string> Files;  // the result, in the order found
  // What the walk could not look into or name (a folder it may not read, a path too long for
  // the system), and why: appended to, never cleared by a run.
  struct TUnreadable {
    std::string Path;
    std::string Reason;
  };
  std::vector<TUnreadable> Unreadable;

  // "34 files of types Sonvera does not scan: .opus, .dsf." ("" for none).
  static std::string UnscannedLine(const std::map<std::string, size_t>& unscanned);
  // Audio files the walk passed over because their type is not scanned (one the program cannot
  // read, or one the file-type settings leave out), by lower-case extension: appended to, never
  // cleared by a run.
  std::map<std::string, size_t> Unscanned;
  TAttrOptions Attributes = AttrSet({ffReadOnly, ffHidden, ffSystem, ffArchive});
  TNotifyEvent BeforeExecute;
  TNotifyEvent AfterExecute;
  TNewPathEvent OnNewPath;  // before each folder is listed; may set Abort
  bool Abort = false;       // cleared only by the caller
  // What earlier runs met, kept by the caller for several runs; with none, each run keeps its own.
  TWalkVisits* Visits = nullptr;

  void Execute();

  // The folder a symbolic link points to (resolved fully), with a trailing "/"; any other path
  // unchanged, as is a link that cannot be resolved.
  static std::string ResolveLink(const std::string& path);

 private:
  void ListFolder(const std::string& folder, TWalkVisits& visits);
  void CollectSubfolders(const std::string& folder, TWalkVisits& visits,
                         std::vector<std::string>& out);
  bool Matches(const std::string& name) const;
  void CountUnscanned(const std::string& name);

  TAttrOptions mask_ = 0;
};

}  // namespace sonvera
