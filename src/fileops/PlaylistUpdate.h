#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace sonvera {

// A playlist whose entries a clean-up re-points: as read, and as it will be written.
struct TPlaylistChange {
  std::string Path;
  std::string OldBytes, NewBytes;
  platform::TFileStatus Read;  // the playlist when it was read
  size_t Entries = 0;          // the entries that change
};

// The playlists (.m3u, .m3u8, .pls, .xspf) in the folders and below them (links to folders are
// not followed) that name a key of `moves`, each with its entries pointing to the values
// instead. What cannot be done (a playlist that cannot be read, a new name its encoding cannot
// hold) goes to problems.
std::vector<TPlaylistChange> PlanPlaylistChanges(const std::vector<std::string>& folders,
                                                 const std::map<std::string, std::string>& moves,
                                                 std::vector<std::string>& problems);

// Writes the new version in place of the old, atomically, only while the playlist is still the
// one that was read (another program may have saved it meanwhile): "" when written, else why not.
std::string WritePlaylistChange(const TPlaylistChange& change);

class TActionJournal;
// What re-pointing did: the playlists written ("<path> (2 entries)") and what was left alone.
struct TPlaylistReport {
  std::vector<std::string> Written, Left;
  size_t Entries = 0;
};
// Plans, journals (the old version first) and writes every playlist change of an action.
TPlaylistReport RepointPlaylists(const std::vector<std::string>& folders,
                                 const std::map<std::string, std::string>& moves,
                                 TActionJournal& journal);
// "2 playlists (5 entries)"; "" for none.
std::string PlaylistCountText(size_t playlists, size_t entries);

}  // namespace sonvera
