/*
 * Keeps an append-only text log of a file action, with tab-separated fields, so the action can be
 * taken back. A TActionJournal writes a header and an "action" line, a "step" line before each
 * file is touched and a "done" or "failed" line after it, and "list"/"listed" lines around each
 * playlist rewrite, with the old bytes saved beside the journal. ReadJournal replays these lines
 * into states. UndoJournal restores playlists and then files, newest first, and appends
 * "unlisted", "undoing", "undone" and "kept" lines, so an undo cut short by a crash can be run
 * again.
 */
#include "fileops/TActionJournal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>

#include "base/PathParts.h"
#include "fileops/Playlist.h"
#include "platform/AtomicFile.h"
#include "platform/FileCalls.h"
#include "platform/KnownFolders.h"

namespace sonvera {
namespace {

constexpr std::string_view kHeader = "sonvera journal 1\n";
// Indexed by TJournalAction's value when the action line is written and when it is read back, so
// the order has to follow the enum's.
constexpr std::string_view kActions[] = {"trash", "delete", "move", "copy", "rename"};

// Splits at every tab and keeps empty fields: "a\t\tb" gives "a", "", "b". When no tab is left,
// substr clamps tab - start to the rest of the line.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string StatusFields(const platform::TFileStatus& s) {
  return std::to_string(s.Size) + "\t" + std::to_string(s.ModifiedTime) + "\t" +
         std::to_string(s.ModifiedNanos) + "\t" + std::to_string(s.Id.Device) + "\t" +
         std::to_string(s.Id.Inode);
}

platform::TFileStatus StatusFrom(const std::vector<std::string>& f, size_t at) {
  platform::TFileStatus s;
  s.Kind = platform::TFileKind::Regular;
  s.Size = std::stoll(f.at(at));
  s.ModifiedTime = std::stoll(f.at(at + 1));
  s.ModifiedNanos = std::stoll(f.at(at + 2));
  s.Id.Device = std::stoull(f.at(at + 3));
  s.Id.Inode = std::stoull(f.at(at + 4));
  return s;
}

std::string Decoded(const std::string& field) {
  const auto path = PercentDecoded(field);
  if (!path) throw std::runtime_error("a damaged path in the journal");
  return *path;
}

// The ".trashinfo" that goes with a file in a trash's "files" folder.
std::string TrashInfoOf(const std::string& trashed) {
  // For "/t/files/a.mp3" the folder is "/t/files/" and its parent is "/t/", which gives
  // "/t/info/a.mp3.trashinfo".
  const std::string files = std::string(FolderPart(trashed));
  const std::string trash = std::string(FolderPart(WithoutTrailingSlashes(files)));
  return trash + "info/" + std::string(NamePart(trashed)) + ".trashinfo";
}

bool Missing(const std::string& path) {
  return platform::StatusOf(path, false).Kind == platform::TFileKind::Missing;
}

}  // namespace

std::string_view JournalActionName(TJournalAction action) {
  return kActions[int(action)];
}

std::string TActionJournal::Folder() {
  return platform::LocalAppDataFolder() + "Velorin/Sonvera/journal/";
}

// Makes the folder, then tries names of the form "YYYYmmdd-HHMMSS-pid" with "-1", "-2" and so on
// added while CreateNew finds the name taken, so an existing journal is never overwritten. The
// file is created empty with mode 0600, and its first lines are then written through Append.
TActionJournal::TActionJournal(TJournalAction action, const std::string& folder) {
  if (int error = platform::TFileCalls().MakeFolders(folder); error != 0)
    throw std::runtime_error("The journal folder " + folder +
                             " cannot be made: " + ErrorText(error));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // Sortable by time; the process and a count keep two actions of one second apart.
  for (int n = 0;; ++n) {
    id_ =
        std::string(stamp) + "-" + std::to_string(::getpid()) + (n ? "-" + std::to_string(n) : "");
    path_ = folder + id_ + ".journal";
    const std::string first = std::string(kHeader) + "action\t" +
                              std::string(kActions[int(action)]) + "\t" + std::to_string(now) +
                              "\n";
    const int fd = platform::TFileCalls().CreateNew(path_, 0600);
    // CreateNew reports errors as negative errno values. -EEXIST moves on to the next count.
    if (fd == -EEXIST) continue;
    if (fd < 0)
      throw std::runtime_error("The journal " + path_ + " cannot be made: " + ErrorText(-fd));
    ::close(fd);
    Append(first);
    return;
  }
}

// size_ is the length this object has written so far. AppendDurably is given that length, and a
// false return ends the action with an exception.
void TActionJournal::Append(const std::string& line) {
  if (!platform::AppendDurably(path_, line, size_))
    throw std::runtime_error("The journal " + path_ + " was changed by someone else.");
  size_ += line.size();
}

// Written before the file is touched, with the source's status at that moment. ReadJournal accepts
// steps only in the order 0, 1, 2, and so on.
void TActionJournal::Step(size_t n, const std::string& source) {
  Append("step\t" + std::to_string(n) + "\t" + PercentEncoded(source) + "\t" +
         StatusFields(platform::StatusOf(source, false)) + "\n");
}

// Newlines and tabs in an error become spaces, so the error stays one field of one line. For a
// done file, the target's status is what an undo later compares with; an empty target records a
// default status.
void TActionJournal::Outcome(size_t n, const TFileOutcome& outcome) {
  if (!outcome.Done) {
    std::string why = outcome.Error;
    std::replace(why.begin(), why.end(), '\n', ' ');
    std::replace(why.begin(), why.end(), '\t', ' ');
    Append("failed\t" + std::to_string(n) + "\t" + why + "\n");
    return;
  }
  const platform::TFileStatus after =
      outcome.Target.empty() ? platform::TFileStatus() : platform::StatusOf(outcome.Target, false);
  Append("done\t" + std::to_string(n) + "\t" + PercentEncoded(outcome.Target) + "\t" +
         StatusFields(after) + "\n");
}

// The old bytes go to "<id>.<k>.playlist" beside the journal before the "list" line is appended,
// so that line is written only once its saved copy exists. ReadJournal builds the same name from
// the journal's path.
void TActionJournal::PlaylistStep(size_t k, const std::string& path, const std::string& oldBytes) {
  platform::WriteFileAtomically(
      path_.substr(0, path_.size() - std::string_view(".journal").size()) + "." +
          std::to_string(k) + ".playlist",
      oldBytes);
  Append("list\t" + std::to_string(k) + "\t" + PercentEncoded(path) + "\n");
}

void TActionJournal::PlaylistWritten(size_t k, const std::string& path) {
  Append("listed\t" + std::to_string(k) + "\t" + StatusFields(platform::StatusOf(path, false)) +
         "\n");
}

// Counts what an undo would try: the written playlists, plus files that are done, half taken back,
// or kept by an earlier undo. A Delete journal counts nothing.
size_t TJournal::Undoable() const {
  if (Action == TJournalAction::Delete) return 0;  // its playlists stay: the files are gone
  const size_t lists = size_t(std::count_if(Playlists.begin(), Playlists.end(), [](const auto& p) {
    return p.State == TJournalPlaylist::TState::Written;
  }));
  return lists + size_t(std::count_if(Files.begin(), Files.end(), [&](const TJournalFile& f) {
           // A file an earlier undo left alone is tried again (what stood in its way may be gone).
           return Action != TJournalAction::Delete && (f.State == TJournalFile::TState::Done ||
                                                       f.State == TJournalFile::TState::Undoing ||
                                                       f.State == TJournalFile::TState::Kept);
         }));
}

// Lines are applied in order, and a later line replaces a file's state, so the last line decides:
// "done", then "undoing", then "undone" leaves Undone. Any field that fails to parse makes the
// whole journal damaged.
TJournal ReadJournal(const std::string& path) {
  std::string text;
  if (!platform::ReadWholeFile(path, text) || !text.starts_with(kHeader))
    throw std::runtime_error(path + " is not a journal.");
  TJournal journal;
  journal.Path = path;
  journal.Id = std::string(StemOf(path));
  size_t start = kHeader.size();
  using S = TJournalFile::TState;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a torn last line
    const std::vector<std::string> f = Fields(std::string_view(text).substr(start, end - start));
    start = end + 1;
    try {
      // Fields always gives at least one field, so f[0] is there even for an empty line. Such a
      // line then fails at f.at(1) and the journal is reported as damaged.
      if (f[0] == "action") {
        const auto* a = std::find(std::begin(kActions), std::end(kActions), f.at(1));
        if (a == std::end(kActions)) throw std::runtime_error("an unknown action");
        journal.Action = TJournalAction(a - std::begin(kActions));
        journal.When = std::stoll(f.at(2));
        continue;
      }
      if (f[0] == "list" || f[0] == "listed" || f[0] == "unlisted") {
        const size_t k = std::stoull(f.at(1));
        using P = TJournalPlaylist::TState;
        if (f[0] == "list") {
          // Playlists must be numbered from 0 with no gaps. A "listed" or "unlisted" line must
          // name one that is already listed, or at() throws.
          if (k != journal.Playlists.size()) throw std::runtime_error("playlists out of order");
          journal.Playlists.push_back(
              {Decoded(f.at(2)),
               path.substr(0, path.size() - std::string_view(".journal").size()) + "." +
                   std::to_string(k) + ".playlist",
               {},
               P::Started});
        } else if (f[0] == "listed") {
          journal.Playlists.at(k).State = P::Written;
          journal.Playlists.at(k).After = StatusFrom(f, 2);
        } else {
          journal.Playlists.at(k).State = P::Restored;
        }
        continue;
      }
      const size_t n = std::stoull(f.at(1));
      if (f[0] == "step") {
        if (n != journal.Files.size()) throw std::runtime_error("steps out of order");
        journal.Files.push_back({Decoded(f.at(2)), "", StatusFrom(f, 3), {}, S::Started, ""});
        continue;
      }
      TJournalFile& file = journal.Files.at(n);
      if (f[0] == "done") {
        file.State = S::Done;
        file.Target = Decoded(f.at(2));
        file.After = StatusFrom(f, 3);
      } else if (f[0] == "failed") {
        file.State = S::Failed, file.Why = f.at(2);
      } else if (f[0] == "undoing") {
        file.State = S::Undoing;
      } else if (f[0] == "undone") {
        file.State = S::Undone;
      } else if (f[0] == "kept") {
        file.State = S::Kept, file.Why = f.at(2);
      }
    } catch (const std::exception& e) {
      throw std::runtime_error(path + " is damaged (" + e.what() + ").");
    }
  }
  return journal;
}

// Only ".journal" files are read, so the saved playlist copies are passed over. Ids begin with a
// timestamp that sorts by time, so sorting by id puts the oldest first.
std::vector<TJournal> ListJournals(const std::string& folder) {
  std::vector<TJournal> journals;
  platform::TDirReader reader(folder);
  platform::TDirReader::TEntry entry;
  while (reader.IsOpen() && reader.Next(entry)) {
    if (!entry.Name.ends_with(".journal")) continue;
    try {
      journals.push_back(ReadJournal(folder + entry.Name));
    } catch (const std::exception&) {
      // not one of ours, or damaged beyond reading: listed by nobody
    }
  }
  std::sort(journals.begin(), journals.end(),
            [](const TJournal& a, const TJournal& b) { return a.Id < b.Id; });
  return journals;
}

// Appends its own lines to the journal it undoes, with the same length check as
// TActionJournal::Append. Each step is recorded as it happens, so running the undo again continues
// where a crash stopped it.
TUndoReport UndoJournal(const std::string& path, TFileOperations& operations,
                        platform::TFileCalls& calls) {
  const TJournal journal = ReadJournal(path);
  std::string text;
  platform::ReadWholeFile(path, text);
  uint64_t size = text.size();
  if (!text.empty() && text.back() != '\n') {
    // A torn line from a crash: the undo's lines start on a line of their own.
    size = text.rfind('\n') + 1;
    if (::truncate(path.c_str(), off_t(size)) != 0)
      throw std::runtime_error("The journal " + path + " cannot be repaired: " + ErrorText(errno));
  }
  const auto append = [&](const std::string& line) {
    if (!platform::AppendDurably(path, line, size))
      throw std::runtime_error("The journal " + path + " was changed by someone else.");
    size += line.size();
  };
  TUndoReport report;
  // The playlists first: their old versions name the files where they were.
  for (size_t k = journal.Playlists.size(); k-- > 0;) {
    const TJournalPlaylist& list = journal.Playlists[k];
    if (list.State != TJournalPlaylist::TState::Written) continue;
    std::string old;
    // A playlist goes back only if it is exactly as the action wrote it; a later save keeps it and
    // is reported.
    if (!platform::StatusOf(list.Path, false).SameVersionAs(list.After)) {
      report.Left.push_back(list.Path + ": another program changed it since");
      continue;
    }
    if (!platform::ReadWholeFile(list.Saved, old)) {
      report.Left.push_back(list.Path + ": its old version (" + list.Saved + ") cannot be read");
      continue;
    }
    // The current permissions are read before the file is replaced and set again afterwards, so
    // the restored version keeps them.
    const platform::TFileStatus mode = platform::StatusOf(list.Path);
    platform::WriteFileAtomically(list.Path, old);
    platform::SetPermissions(list.Path, mode.Mode);
    append("unlisted\t" + std::to_string(k) + "\n");
    ++report.PlaylistsRestored;
  }
  using S = TJournalFile::TState;
  for (size_t i = journal.Files.size(); i-- > 0;) {
    const TJournalFile& file = journal.Files[i];
    if (file.State != S::Done && file.State != S::Undoing && file.State != S::Kept) continue;
    const std::string n = std::to_string(i);
    const auto keep = [&](const std::string& why) {
      report.Left.push_back(file.Source + ": " + why);
      append("kept\t" + n + "\t" + why + "\n");
    };
    // Deleted files have nothing to take back, and no line is appended for them.
    if (journal.Action == TJournalAction::Delete) continue;
    const platform::TFileStatus now = platform::StatusOf(file.Target, false);
    // Half taken back before a crash: the file may already be home.
    if (file.State == S::Undoing && now.Kind == platform::TFileKind::Missing) {
      const platform::TFileStatus home = platform::StatusOf(file.Source, false);
      // With the target gone during an undo, the file may already be back. For a copy, the
      // target's absence is itself the goal. Otherwise, a regular file at the source with the
      // recorded size counts as returned.
      const bool back =
          journal.Action == TJournalAction::Copy
              ? true
              : home.Kind == platform::TFileKind::Regular && home.Size == file.After.Size;
      if (back) {
        if (journal.Action == TJournalAction::Trash) calls.Unlink(TrashInfoOf(file.Target));
        append("undone\t" + n + "\n");
        ++report.Restored;
        report.Returned.emplace_back(file.Target, file.Source);
        continue;
      }
    }
    // The target must still be the exact version recorded in its done line; otherwise the file is
    // kept and reported.
    if (!now.SameVersionAs(file.After)) {
      keep(now.Kind == platform::TFileKind::Missing ? "it is no longer at " + file.Target
                                                    : file.Target + " changed since the action");
      continue;
    }
    // The source of a copy never moved. For the other actions the source must be free, so nothing
    // there is overwritten.
    if (journal.Action != TJournalAction::Copy && !Missing(file.Source)) {
      keep("another file now stands at its place");
      continue;
    }
    // Written before the file is touched, so after a crash the next undo recognises this file
    // through the Undoing check above.
    append("undoing\t" + n + "\n");
    int error = 0;
    std::string home = file.Source;
    if (journal.Action == TJournalAction::Copy) {
      error = calls.UnlinkIfSame(file.Target, file.After);
    } else {
      // RenameNoReplace gives EEXIST rather than overwrite a file that has appeared at the source.
      // EXDEV means the two paths are on different file systems.
      error = calls.RenameNoReplace(file.Target, file.Source);
      if (error == EXDEV && journal.Action == TJournalAction::Move) {
        // Back across file systems, as safely as the move went: a verified copy first.
        TPerformRequest back;
        back.Action = TPerformAction::Move;
        back.Destination = std::string(FolderPart(file.Source));
        back.KeepFolderStructure = false;
        const TFileOutcome moved = operations.Perform(back, file.Target);
        if (!moved.Done) {
          keep(moved.Error);
          continue;
        }
        if (moved.Target != file.Source) {
          // The name was taken meanwhile: the file is back in its folder under another one.
          report.Left.push_back(file.Source + ": came back as " + moved.Target);
          home = moved.Target;
        }
        error = 0;
      }
      if (error == 0 && journal.Action == TJournalAction::Trash)
        calls.Unlink(TrashInfoOf(file.Target));
    }
    if (error != 0) {
      keep(error == EEXIST ? "another file now stands at its place" : ErrorText(error));
      continue;
    }
    append("undone\t" + n + "\n");
    ++report.Restored;
    // Pairs where the file was with where it is now. This differs from Source only when a move
    // back across file systems had to take another name.
    report.Returned.emplace_back(file.Target, home);
  }
  return report;
}

}  // namespace sonvera
