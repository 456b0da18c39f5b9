#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace sonvera {

namespace platform {
class TFileCalls;
}

// The bulk action on checked files, as the setting "PerformAction" numbers it.
enum class TPerformAction : uint8_t { Trash = 0, Delete = 1, Move = 2, Copy = 3 };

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
  std::string Target;  // where it went (move, copy, trash); "" for a deletion or a failure
  bool Done = false;
  std::string Error;  // why not, when not done
};

// The file operations on users' files. None ever overwrites a file: a name taken at the
// destination gets a number ("Song (2).mp3"). A move across file systems copies, flushes,
// compares size and content, and only then removes the source; a failure at any point removes
// the partial copy and leaves the source as it was. Every call goes through TFileCalls, so
// tests can make any of them fail.
class TFileOperations {
 public:
  explicit TFileOperations(platform::TFileCalls& calls);

  TFileOutcome Perform(const TPerformRequest& request, const std::string& path);
  // All files in order; progress(index, count) runs before each file and stops the run (files
  // not reached are not in the answer) when it answers false.
  std::vector<TFileOutcome> PerformAll(const TPerformRequest& request,
                                       const std::vector<std::string>& paths,
                                       const std::function<bool(size_t, size_t)>& progress);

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
  // The .trashinfo text of a file deleted at a moment (local time).
  static std::string TrashInfo(const std::string& originalPath, std::time_t when);

 private:
  // Puts from at the free name nearest to target (numbering when taken); answers the name
  // used, or "" with error set.
  std::string PlaceWithoutReplacing(const std::string& from, const std::string& target, int& error);
  int CopyVerified(const std::string& from, const std::string& to);
  std::string CopyToFreeName(const std::string& from, const std::string& target, int& error);
  TFileOutcome MoveOrCopy(const TPerformRequest& request, const std::string& path, bool move);
  void RemoveEmptyFolders(const TPerformRequest& request, const std::string& path);

  platform::TFileCalls& calls_;
};

// The errno text, as a sentence.
std::string ErrorText(int error);

}  // namespace sonvera
