#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileops/TFileOperations.h"
#include "platform/Files.h"

namespace sonvera {

// What an action on users' files did, kept so that it can be taken back: one journal file per
// action under the user's data folder ("journal/<ID>.journal"), each line appended and flushed
// to disk before the step it announces and after the step it reports, so that a crash at any
// point leaves a journal that tells what was done.
//
// The file, UTF-8 lines of tab-separated fields (paths percent-encoded, as URIs are):
//   sonvera journal 1
//   action  <trash|delete|move|copy|rename>  <seconds since the epoch>
//   step    <n>  <source>  <size>  <mtime s>  <mtime ns>  <device>  <inode>   (before file n)
//   done    <n>  <target>  <size>  <mtime s>  <mtime ns>  <device>  <inode>   (after; target "" for
//                                                                           a deletion)
//   failed  <n>  <why>
//   undoing <n>                              (before file n is taken back)
//   undone  <n>                              (after)
//   kept    <n>  <why>                       (an undo that left file n alone)
//   list    <k>  <playlist>                  (before playlist k is re-pointed; its old version
//                                            is kept beside the journal as "<ID>.<k>.playlist")
//   listed  <k>  <size> <mtime s> <mtime ns> <device> <inode>   (the new version, written)
//   unlisted <k>                             (an undo put the old version back)
// A torn last line (a crash in the middle of writing it) is ignored.
// What a journal's action did to its files: a Perform's action, or a rename in the window.
enum class TJournalAction : uint8_t { Trash, Delete, Move, Copy, Rename };
constexpr TJournalAction JournalActionOf(TPerformAction action) {
  return TJournalAction(uint8_t(action));
}
// "trash", "delete", "move", "copy", "rename".
std::string_view JournalActionName(TJournalAction action);

class TActionJournal {
 public:
  // The folder the journals live in.
  static std::string Folder();

  // Starts the journal of a new action (its file is written at once); throws std::runtime_error
  // when it cannot be written: the action must not start without it.
  explicit TActionJournal(TJournalAction action, const std::string& folder = Folder());
  explicit TActionJournal(TPerformAction action, const std::string& folder = Folder())
      : TActionJournal(JournalActionOf(action), folder) {}
  const std::string& Id() const { return id_; }
  const std::string& Path() const { return path_; }

  // Before and after file n is touched (throws when the journal cannot be written).
  void Step(size_t n, const std::string& source);
  void Outcome(size_t n, const TFileOutcome& outcome);
  // Before playlist k is rewritten (its old version kept first), and once it is.
  void PlaylistStep(size_t k, const std::string& path, const std::string& oldBytes);
  void PlaylistWritten(size_t k, const std::string& path);

 private:
  void Append(const std::string& line);

  std::string id_, path_;
  uint64_t size_ = 0;
};

// One file of a journal as read back.
struct TJournalFile {
  std::string Source, Target;
  platform::TFileStatus Before, After;  // the source before, the target after the step
  enum class TState { Started, Done, Failed, Undoing, Undone, Kept } State = TState::Started;
  std::string Why;  // of a failure or of a file an undo left alone
};

// A playlist a journal's action re-pointed.
struct TJournalPlaylist {
  std::string Path, Saved;  // the playlist, and its old version beside the journal
  platform::TFileStatus After;
  enum class TState { Started, Written, Restored } State = TState::Started;
};

// A journal read back.
struct TJournal {
  std::string Id, Path;
  TJournalAction Action = TJournalAction::Trash;
  int64_t When = 0;
  std::vector<TJournalFile> Files;
  std::vector<TJournalPlaylist> Playlists;
  // Files still to take back: done, half taken back, or left alone by an earlier undo.
  size_t Undoable() const;
};
// Throws std::runtime_error when the file is not a journal.
TJournal ReadJournal(const std::string& path);
// Every journal of the folder, oldest first.
std::vector<TJournal> ListJournals(const std::string& folder = TActionJournal::Folder());

// What an undo did with each file.
struct TUndoReport {
  size_t Restored = 0;
  size_t PlaylistsRestored = 0;
  std::vector<std::string> Left;  // "<path>: why" for each file left alone
  // Each file taken back: where the action had put it, and where it is again.
  std::vector<std::pair<std::string, std::string>> Returned;
};
// Takes back what a journal's action did, newest file first, noting each step in the journal:
// trashed files come back from the trash (their ".trashinfo" goes), moved files go back (across
// file systems too, as safely as a move), renamed files get their names back, copies are
// removed while still unchanged. It never
// overwrites: a file that now stands at the original place, or a moved file or copy that
// changed since the action, is left alone and reported. A deletion cannot be taken back. The
// playlists it re-pointed get their old versions back, while nobody changed them since.
TUndoReport UndoJournal(const std::string& path, TFileOperations& operations,
                        platform::TFileCalls& calls);

}  // namespace sonvera
