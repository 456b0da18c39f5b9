/*
 * Renames one file under a journal of its own, then re-points the playlists that name it. When the
 * guard refuses, or the name is unchanged, it returns before any journal exists. When the rename
 * fails, the outcome comes back without a JournalId. Playlist failures are only added to
 * Lists.Left.
 */
#include "fileops/RenameAction.h"

#include "fileops/TActionJournal.h"

namespace sonvera {

TRenameResult RenameUnderJournal(const std::string& path, const std::string& newPath,
                                 const std::vector<std::string>& playlistFolders,
                                 const std::function<std::string()>& why,
                                 TFileOperations& operations) {
  TRenameResult result;
  if (const std::string reason = why ? why() : std::string(); !reason.empty()) {
    result.Outcome = {path, newPath, false, reason};
    return result;
  }
  if (path == newPath) {
    result.Outcome = {path, newPath, true, ""};
    return result;
  }
  TActionJournal journal(TJournalAction::Rename);
  journal.Step(0, path);
  result.Outcome = operations.Rename(path, newPath);
  journal.Outcome(0, result.Outcome);
  if (!result.Outcome.Done) return result;
  result.JournalId = journal.Id();
  if (!playlistFolders.empty()) {
    try {
      result.Lists = RepointPlaylists(playlistFolders, {{path, newPath}}, journal);
    } catch (const std::exception& e) {
      result.Lists.Left.push_back(e.what());  // the file has its new name whatever happens here
    }
  }
  return result;
}

}  // namespace sonvera
