/*
 * Finds the playlists below some folders, works out the re-pointed bytes of each one that names a
 * moved file, and writes each one back only while it still matches what was read.
 * PlanPlaylistChanges reads the files and rewrites them in memory through TPlaylist.
 * WritePlaylistChange checks one file and replaces it. RepointPlaylists puts the two together and
 * journals each playlist's old bytes before the write and its status after.
 */
#include "fileops/PlaylistUpdate.h"

#include <set>

#include "base/PathParts.h"
#include "fileops/Playlist.h"
#include "fileops/TActionJournal.h"
#include "platform/AtomicFile.h"

namespace sonvera {
namespace {

// The playlist files below a folder, each folder once (a folder reached twice, by a hard link
// or a bind mount, is walked once).
void FindPlaylists(const std::string& folder, std::set<std::pair<uint64_t, uint64_t>>& seen,
                   std::vector<std::string>& found) {
  platform::TDirReader reader(folder);
  if (!reader.IsOpen()) return;
  const platform::TFileId id = reader.FolderId();
  // The folder's device and inode are checked after it opens, so a folder that cannot be opened is
  // skipped without a problem being reported.
  if (!seen.insert({id.Device, id.Inode}).second) return;
  platform::TDirReader::TEntry entry;
  std::vector<std::string> folders;
  while (reader.Next(entry)) {
    const std::string path = folder + entry.Name;
    if (entry.Kind == platform::TFileKind::Directory)
      folders.push_back(path + "/");
    else if (PlaylistFormOf(entry.Name) && platform::IsRegularFile(path))
      found.push_back(path);
  }
  for (const std::string& sub : folders) FindPlaylists(sub, seen, found);
}

}  // namespace

std::vector<TPlaylistChange> PlanPlaylistChanges(const std::vector<std::string>& folders,
                                                 const std::map<std::string, std::string>& moves,
                                                 std::vector<std::string>& problems) {
  std::vector<TPlaylistChange> changes;
  if (moves.empty()) return changes;
  std::set<std::pair<uint64_t, uint64_t>> seen;
  std::vector<std::string> paths;
  for (const std::string& folder : folders) FindPlaylists(WithTrailingSlash(folder), seen, paths);
  for (const std::string& path : paths) {
    TPlaylistChange change;
    change.Path = path;
    // The status is taken before the bytes are read. If the file is saved between the two, Read is
    // older than the file, and WritePlaylistChange refuses the write instead of losing that save.
    change.Read = platform::StatusOf(path);
    if (!platform::ReadWholeFile(path, change.OldBytes)) {
      problems.push_back(path + ": it cannot be read");
      continue;
    }
    const TPlaylist list(path, *PlaylistFormOf(path), change.OldBytes);
    TPlaylist::TRepointed out = list.Repointed(moves);
    for (const std::string& entry : out.Unwritable)
      problems.push_back(path + ": the new name of " + entry +
                         " cannot be written in its encoding");
    // A playlist whose matches were all unwritable also gives no change; its problems are already
    // listed.
    if (out.Changed == 0) continue;
    change.NewBytes = std::move(out.Bytes);
    change.Entries = out.Changed;
    changes.push_back(std::move(change));
  }
  return changes;
}

// The status and the whole content must both still equal what was read; a mismatch in either one
// is refused the same way.
std::string WritePlaylistChange(const TPlaylistChange& change) {
  std::string now;
  if (!platform::StatusOf(change.Path).SameVersionAs(change.Read) ||
      !platform::ReadWholeFile(change.Path, now) || now != change.OldBytes)
    return "another program changed it since it was read";
  try {
    platform::WriteFileAtomically(change.Path, change.NewBytes);
  } catch (const std::exception& e) {
    return e.what();
  }
  platform::SetPermissions(change.Path, change.Read.Mode);  // the new version's are the mask's
  return "";
}

TPlaylistReport RepointPlaylists(const std::vector<std::string>& folders,
                                 const std::map<std::string, std::string>& moves,
                                 TActionJournal& journal) {
  TPlaylistReport report;
  const std::vector<TPlaylistChange> changes = PlanPlaylistChanges(folders, moves, report.Left);
  for (size_t k = 0; k < changes.size(); ++k) {
    const TPlaylistChange& change = changes[k];
    // The old bytes are saved and journalled before the write, so an undo can restore them even if
    // the write is cut short.
    journal.PlaylistStep(k, change.Path, change.OldBytes);
    if (const std::string why = WritePlaylistChange(change); !why.empty()) {
      report.Left.push_back(change.Path + ": " + why);
      continue;
    }
    // Recorded only after a successful write. The status logged here is what an undo compares with
    // to tell whether the playlist changed again.
    journal.PlaylistWritten(k, change.Path);
    report.Written.push_back(change.Path + " (" + std::to_string(change.Entries) +
                             (change.Entries == 1 ? " entry)" : " entries)"));
    report.Entries += change.Entries;
  }
  return report;
}

std::string PlaylistCountText(size_t playlists, size_t entries) {
  if (playlists == 0) return "";
  return std::to_string(playlists) + (playlists == 1 ? " playlist (" : " playlists (") +
         std::to_string(entries) + (entries == 1 ? " entry)" : " entries)");
}

}  // namespace sonvera
