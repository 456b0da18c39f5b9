#pragma once

#include <string>
#include <vector>

#include "fileops/PlaylistUpdate.h"
#include "fileops/TFileOperations.h"

namespace sonvera {

// What a rename did: the file's outcome, the playlists re-pointed to the new name, and the
// journal that takes it back ("" when nothing was renamed).
struct TRenameResult {
  TFileOutcome Outcome;
  TPlaylistReport Lists;
  std::string JournalId;
};

// Renames a file under a journal of its own, so that an undo gives the name back, and then
// re-points the playlists below playlistFolders (none when empty) that name it. why is asked
// just before the file is touched: a text leaves it alone and is the outcome's error. Throws
// std::runtime_error when the journal cannot be written; nothing is renamed then.
TRenameResult RenameUnderJournal(const std::string& path, const std::string& newPath,
                                 const std::vector<std::string>& playlistFolders,
                                 const std::function<std::string()>& why,
                                 TFileOperations& operations);

}  // namespace sonvera
