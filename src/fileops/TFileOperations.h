#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "persist/TSettings.h"

namespace sonvera {

namespace platform {
class TFileCalls;
struct TFileStatus;
}  // namespace platform
class TActionJournal;

struct TPerformRequest {
  TPerformAction Action = TPerformAction::Trash;
  std::string Destination;          // move and copy: a folder (made when missing)
  bool KeepFolderStructure = true;  // recreate each file's folder path below the destination
  bool DeleteEmptyFolders = false;  // remove the folders a move or deletion leaves empty
  // Folders never removed as empty (the scan's folders; their parents are not touched either).
  std::vector<std::string> KeepFolders;
};

// What became of one file.
struct TFileOutcome {
  std::string Source;
  // Where it went (move, copy, trash), or where a verified copy was left by a move that could
  // not remove the original (Copied); "" for a deletion or a failure.
  std::string Target;
  bool Done = false;
  std::string Error;  // why not, when not done
  // A move that did only half its job: the copy at Target is whole, the original stays.
  bool Copied = false;
};

// The file operations on users' files. None ever overwrites a file: a name taken at the
// destination gets a number ("Song (2).mp3"). A copy is built in a temporary nobody sees
// (unnamed where the file system allows), flushed, read back and compared, given the source's
// dates, owner and mode, and only then named; a move across file systems then removes the
// source only while it still is the version that was copied. A failure at any point, a cancel
// or a crash leaves no partial copy and the source as it was. Every call goes through
// TFileCalls, so tests can make any of them fail.
class TFileOperations {
 public:
  explicit TFileOperations(platform::TFileCalls& calls);

  // Called as a copy goes (bytes done of total, reading back counted); answering false cancels
  // the copy at once: the partial copy goes, the source stays. Runs on the calling thread.
  using TCopyProgress = std::function<bool(uint64_t done, uint64_t total)>;
  void SetCopyProgress(TCopyProgress progress) { copyProgress_ = std::move(progress); }

  // The destination folder a user typed: blanks trimmed, a leading "~" as the home folder, "."
  // and ".." resolved; nullopt with error set when it is empty or not an absolute path.
  static std::optional<std::string> DestinationFolder(std::string_view text, std::string& error);

  TFileOutcome Perform(const TPerformRequest& request, const std::string& path);
  // Asked just before the file at an index is touched: "" lets the action go ahead, any other
  // text leaves the file alone and is its outcome's error.
  using TGuard = std::function<std::string(size_t index)>;
  // All files in order; progress(index, count) runs before each file and stops the run (files
  // not reached are not in the answer) when it answers false. With a journal, each file is
  // noted in it before it is touched and after; a journal that cannot be written stops the run
  // (its exception goes to the caller) before the next file is touched.
  std::vector<TFileOutcome> PerformAll(const TPerformRequest& request,
                                       const std::vector<std::string>& paths,
                                       const std::function<bool(size_t, size_t)>& progress,
                                       const TGuard& guard = {}, TActionJournal* journal = nullptr);

  // The freedesktop.org Trash: the home trash for files on its file system, else the
  // file system's own ".Trash-<uid>" at its top; a file goes there with a ".trashinfo" that
  // records its path and the deletion date. Never copies across file systems.
  TFileOutcome MoveToTrash(const std::string& path);
  // Renames a file within its folder; fails (never overwrites) when the new name is taken.
  TFileOutcome Rename(const std::string& path, const std::string& newPath);

  // Where a file goes under the destination: the destination, the file's folder below it when
  // the structure is kept, and its name.
  static std::string TargetFor(const TPerformRequest& request, const std::string& path);
  // "Song (2).mp3" for n = 2.
  static std::string NumberedName(const std::string& path, int n);
  // The n-th name a file takes in a trash: numbered as above, and shortened (its extension
  // kept, no character cut in half) so that the name and its ".trashinfo" fit a file name.
  static std::string TrashEntryName(std::string_view name, int n);
  // The .trashinfo text of a file deleted at a moment (local time).
  static std::string TrashInfo(const std::string& originalPath, std::time_t when);

 private:
  struct TTrashDir {
    std::string Folder;    // with "files/" and "info/" below it; ends with "/"
    std::string PathBase;  // what the recorded path is relative to ("" for absolute)
  };

  // Gives the free name nearest to target (numbering when taken) by place(name); answers the
  // name used, or "" with error set.
  std::string PlaceWithoutReplacing(const std::string& target,
                                    const std::function<int(const std::string&)>& place,
                                    int& error);
  // Copies the open source (whose status at opening is given) to the free name nearest to
  // target; answers the name, or "" with error set (a negative error is one of our own).
  std::string CopyToFreeName(int source, const platform::TFileStatus& opened,
                             const std::string& target, int& error);
  int CopyVerified(int source, const platform::TFileStatus& opened, int copy);
  TFileOutcome MoveOrCopy(const TPerformRequest& request, const std::string& path, bool move);
  // The move or copy itself, once the target's folder is there.
  TFileOutcome Place(const TPerformRequest& request, const std::string& path,
                     const std::string& target, bool move);
  void RemoveEmptyFolders(const TPerformRequest& request, const std::string& path);
  // The top-directory trashes of the file system mounted at top that are safe to use; why
  // others are not goes to reasons.
  std::vector<TTrashDir> TopTrashes(const std::string& top, std::vector<std::string>& reasons);
  // Makes a trash folder's own folder (0700) or checks the one there; "" or why not.
  std::string PrepareTrashFolder(const std::string& folder);

  platform::TFileCalls& calls_;
  TCopyProgress copyProgress_;
};

// The errno text, as a sentence; also the texts of the file operations' own negative codes.
std::string ErrorText(int error);

}  // namespace sonvera
