/*
 * Carries out the results grid's file commands. Actions that touch files open a TActionJournal
 * before the first file so that Undo Perform can reverse them. Afterwards they remove the rows of
 * files that went and report any failures in a box. Long file work runs through OffWindowThread,
 * which keeps the window repainting while refusing input. performing_, and for Perform and its
 * undo also scanning_, keep a second action from starting meanwhile.
 */
#include "ui/TFileActions.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTableView>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_map>

#include "base/ByteSize.h"
#include "fileops/PerformReport.h"
#include "fileops/PlaylistUpdate.h"
#include "fileops/RenameAction.h"
#include "fileops/TActionJournal.h"
#include "fileops/TFileOperations.h"
#include "persist/TSettings.h"
#include "platform/AtomicFile.h"
#include "platform/FileCalls.h"
#include "platform/KnownFolders.h"
#include "results/CheckOperations.h"
#include "results/ExportWriters.h"
#include "results/ResultColumns.h"
#include "results/TDFinder.h"
#include "ui/MessageBoxes.h"
#include "ui/PathText.h"
#include "ui/PlatformTools.h"
#include "ui/TDupGridModel.h"
#include "ui/TPerformRun.h"
#include "ui/TRenameFileForm.h"
#include "ui/TResultsPanel.h"

namespace sonvera::ui {
namespace {

// A warning with a "Do not show this message again" box, through the sink (a QMessageBox is a
// dialog). Answers Yes; dontShowAgain tells whether the box was ticked.
bool ConfirmWithDontShow(QWidget* owner, const QString& text, bool& dontShowAgain) {
  QMessageBox box(QMessageBox::Warning, "Confirm", text, QMessageBox::Yes | QMessageBox::No,
                  BoxOwner(owner));
  box.setObjectName("ConfirmDontShow");
  box.setCheckBox(new QCheckBox("Do not show this message again"));
  const bool yes = ExecDialog(box) == QMessageBox::Yes;
  // Read whatever the answer, so a tick given with No is reported too; Perform acts on it only
  // after Yes.
  dontShowAgain = box.checkBox()->isChecked();
  return yes;
}

// The report's lines on playlists: what was re-pointed and what was left as it was.
QString PlaylistDetails(const TPlaylistReport& lists) {
  QString details;
  // Each section appears only when it has lines, with a blank line between the two. When both are
  // empty the result is an empty string, which Perform tests for.
  if (!lists.Written.empty()) {
    details += "Playlists re-pointed:";
    for (const std::string& line : lists.Written) details += "\r\n" + PathToQString(line);
  }
  if (!lists.Left.empty()) {
    details += QString(details.isEmpty() ? "" : "\r\n\r\n") + "Playlists left as they were:";
    for (const std::string& line : lists.Left) details += "\r\n" + PathToQString(line);
  }
  return details;
}

}  // namespace

std::string TFileActions::OffWindowThread(const std::function<void()>& work) {
  // performing_ stays set while the work runs, so the guarded actions refuse to start meanwhile.
  performing_ = true;
  QEventLoop loop;
  std::atomic<bool> finished{false};
  std::string failure;
  // The worker captures locals by reference, and the join below keeps them alive until it is done.
  // Only std::exception is caught, and its text becomes the return value.
  std::thread worker([&] {
    try {
      work();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    finished = true;
    // Queued, so the quit runs on the window thread inside exec.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // A worker that finished before this check has already posted its quit, so exec is skipped.
  // Otherwise the queued quit ends exec. Excluding user input keeps clicks and keys from reaching
  // the window while it still repaints.
  if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  performing_ = false;
  // Empty when the work ran to its end.
  return failure;
}

TFileActions::TFileActions(TResultsPanel& results, TSettings& settings, const TDFinder& finder,
                           platform::TFileCalls& calls, QWidget& owner)
    : QObject(&owner),
      results_(results),
      settings_(settings),
      finder_(finder),
      calls_(&calls),
      owner_(owner) {}

void TFileActions::RemoveFromList() {
  const std::vector<TFileRecord*> selected = results_.SelectedRecords();
  // An empty selection returns without asking.
  if (selected.empty() ||
      !Confirm("Do you want to remove the selected items from the list (no files will be "
               "deleted)?",
               &owner_))
    return;
  results_.RemoveRecords({selected.begin(), selected.end()});
}

void TFileActions::RemoveGroupFromList() {
  const QModelIndexList rows = results_.View().selectionModel()->selectedRows();
  if (rows.empty() ||
      !Confirm("Do you want to remove the selected item's group from the list (no files will be "
               "deleted)?",
               &owner_))
    return;
  // A set, so a group with several selected rows is removed once.
  std::unordered_set<const TDGroup*> groups;
  for (const QModelIndex& index : rows)
    groups.insert(results_.Model().Results().Rows()[size_t(index.row())].Group);
  results_.RemoveGroups(groups);
}

void TFileActions::DeleteSelected() {
  const std::vector<TFileRecord*> selected = results_.SelectedRecords();
  // Refused while another action works off the window thread.
  if (selected.empty() || performing_) return;
  const QString question =
      selected.size() == 1
          ? "Do you want to move the selected file to the trash?"
          : QString("Do you want to move the %1 selected files to the trash?").arg(selected.size());
  if (!Confirm(question, &owner_)) return;
  // Journalled like a Perform, so that Undo brings the files back.
  std::optional<TActionJournal> journal;
  // If the journal cannot be opened, nothing is touched and the cause is shown.
  try {
    journal.emplace(TJournalAction::Trash);
  } catch (const std::exception& e) {
    ErrorBox("Nothing was moved to the trash: " + QString::fromStdString(e.what()), &owner_);
    return;
  }
  TFileOperations operations(*calls_);
  std::unordered_set<const TFileRecord*> gone;
  QStringList failures;
  // The guard sees the whole selection. A record it wants left alone gets a failed outcome
  // carrying its reason, which is journalled and reported like any other failure.
  const TRemovalGuard guard(results_.Model().Results(), {selected.begin(), selected.end()});
  // File by file rather than PerformAll: a journal that fails midway must not cost the outcomes
  // of the files already in the trash (their rows go).
  try {
    for (size_t i = 0; i < selected.size(); ++i) {
      TFileRecord* record = selected[i];
      // Step is written before the move and Outcome after, so the journal records each attempt
      // before its result.
      journal->Step(i, record->FullPath());
      TFileOutcome outcome;
      if (const std::string why = guard.WhyLeaveAlone(*record, true); !why.empty())
        outcome = {record->FullPath(), "", false, why};
      else
        outcome = operations.MoveToTrash(record->FullPath());
      journal->Outcome(i, outcome);
      if (outcome.Done)
        gone.insert(record);
      else
        failures << QString::fromStdString(record->PlainFullPath() + ": " + outcome.Error);
    }
  } catch (const std::exception& e) {
    failures << QString::fromStdString(e.what());  // the journal: no further file is touched
  }
  // Only files whose move was Done lose their rows.
  results_.RemoveRecords(gone);
  // A file that could not go keeps its row, and the user learns why.
  if (!failures.empty())
    ErrorBox("These files could not be moved to the trash:\r\n" + failures.join("\r\n"), &owner_);
}

void TFileActions::RenameSelected() {
  const std::vector<TFileRecord*> selected = results_.SelectedRecords();
  // Only a single selected file can be renamed.
  if (selected.size() != 1 || performing_) return;
  TFileRecord* record = selected.front();
  TRenameFileForm rename(PathToQString(record->PlainFullPath()), &owner_);
  // Cancel or an empty new path ends here with nothing changed.
  if (ExecDialog(rename) != QDialog::Accepted || rename.NewPath().isEmpty()) return;
  // Without RepointPlaylists the folder list is passed empty.
  const std::vector<std::string> playlistFolders =
      settings_.RepointPlaylists ? PlaylistFolders(finder_.FolderList, settings_.PlaylistFolders)
                                 : std::vector<std::string>();
  const std::string path = record->FullPath(), newPath = QStringToPath(rename.NewPath());
  TRenameResult result;
  // The rename and its journal run off the window thread. An exception's text becomes the error of
  // a failed outcome.
  if (const std::string failure = OffWindowThread([&] {
        TFileOperations operations(*calls_);
        result = RenameUnderJournal(
            path, newPath, playlistFolders, [&] { return ChangedSinceScan(*record); }, operations);
      });
      !failure.empty())
    result.Outcome = {path, newPath, false, failure};
  if (!result.Outcome.Done) {
    ErrorBox(QString::fromStdString("Cannot rename the file: " + result.Outcome.Error), &owner_);
    return;
  }
  // The record takes the new path only after success.
  record->SetFullPath(newPath);
  finder_.AnnounceChanged(*record);  // its row shows the new name
  emit Modified();
  // If any playlist was left unchanged, both lists go to an error box. Otherwise a count of the
  // re-pointed ones goes to the status line.
  if (!result.Lists.Left.empty())
    ErrorBox(PlaylistDetails(result.Lists), &owner_);
  else if (!result.Lists.Written.empty())
    emit StatusText(QString::fromStdString(
        PlaylistCountText(result.Lists.Written.size(), result.Lists.Entries) + " re-pointed."));
}

void TFileActions::OpenSelected() {
  const std::vector<TFileRecord*> selected = results_.SelectedRecords();
  // Only the first selected file is opened.
  if (!selected.empty()) PlatformTools().OpenFile(PathToQString(selected.front()->FullPath()));
}

void TFileActions::LocateSelected() {
  const std::vector<TFileRecord*> selected = results_.SelectedRecords();
  if (!selected.empty())
    PlatformTools().ShowInFileManager(PathToQString(selected.front()->FullPath()));
}

void TFileActions::ShowSelectedProperties() {
  const std::vector<TFileRecord*> selected = results_.SelectedRecords();
  if (selected.empty()) return;
  const TFileRecord& r = *selected.front();
  // The desktop's own properties window is tried first.
  if (PlatformTools().ShowProperties(PathToQString(r.FullPath()))) return;
  // No file manager offers its properties: our own.
  const QFileInfo info(QString::fromStdString(r.FullPath()));
  const QString text =
      QString(
          "%1\r\n\r\nFolder: %2\r\nSize: %3 (%4 bytes)\r\nModified: %5\r\nDuration: %6\r\n"
          "Bit rate: %7 kbit/s\r\nSample rate: %8 Hz\r\nResolution: %9")
          .arg(QString::fromStdString(r.FileName), QString::fromStdString(r.PlainFolder()),
               QString::fromStdString(FormatByteSize(r.FileSize)), QString::number(r.FileSize),
               info.exists() ? QLocale().toString(info.lastModified(), QLocale::LongFormat)
                             : QString("(the file is gone)"),
               QString::fromStdString(DurationText(r.Duration)), QString::number(r.BitRate),
               QString::number(r.SampleRate),
               QString::fromStdString(BitResolutionText(r.BitsPerSample, r.Channels)));
  MessageBoxes().Show(&owner_, TBoxKind::Information, "Properties", text);
}

void TFileActions::Perform() {
  // Refused during a scan or while another file action runs.
  if (scanning_ || performing_) return;
  const TPerformPlan plan = PlanPerform(results_.Model().Results(), settings_, finder_.FolderList);
  // An empty check list is information, not an error, and shows the plan's Refusal text.
  if (plan.NothingChecked) {
    MessageBoxes().Show(&owner_, TBoxKind::Information, "Information",
                        QString::fromStdString(plan.Refusal));
    return;
  }
  if (!plan.Refusal.empty()) {
    ErrorBox(QString::fromStdString(plan.Refusal), &owner_);
    return;
  }
  // Questions come in the plan's order, and No to any of them ends the Perform before anything is
  // written. The PermanentDelete box defaults to No and has no don't-show box.
  for (const TPerformQuestion& question : plan.Questions) {
    const QString text = QString::fromStdString(question.Text);
    bool dontShow = false;
    switch (question.Kind) {
      case TPerformQuestion::TKind::MoveWarning:
        if (!ConfirmWithDontShow(&owner_, text, dontShow)) return;
        // Applied only after Yes. The setting changes in memory; no Save is called here.
        if (dontShow) settings_.ShowMoveWarning = false;
        break;
      case TPerformQuestion::TKind::WholeGroups:
        if (!ConfirmWithDontShow(&owner_, text, dontShow)) return;
        if (dontShow) settings_.ShowDelWholeGroupWarning = false;
        break;
      case TPerformQuestion::TKind::PermanentDelete:
        if (!ConfirmDefaultNo(text, &owner_)) return;
        break;
    }
  }

  // The playlists that will name the kept copies or the new places: said before it starts.
  const std::vector<std::string> folders =
      PlaylistFolders(finder_.FolderList, settings_.PlaylistFolders);
  // Copy is left out of planning, and playlists are looked at only with RepointPlaylists.
  if (settings_.RepointPlaylists && plan.Request.Action != TPerformAction::Copy) {
    std::vector<std::string> unreadable;
    std::vector<TPlaylistChange> planned;
    emit StatusText("Looking for playlists...");
    // What cannot be read now is found again, and reported, when the playlists are re-pointed.
    OffWindowThread(
        [&] { planned = PlanPlaylistChanges(folders, PlannedPlaylistMoves(plan), unreadable); });
    emit StatusText("");
    size_t entries = 0;
    QString names;
    for (const TPlaylistChange& change : planned) {
      entries += change.Entries;
      names += "\r\n" + PathToQString(change.Path);
    }
    // The user sees each playlist's path and the total number of entries. With nothing planned,
    // nothing is asked.
    if (!planned.empty() &&
        !Confirm("Perform will also change " +
                     QString::fromStdString(PlaylistCountText(planned.size(), entries)) +
                     " so that they name the files that stay:" + names +
                     "\r\n\r\nDo you want to continue?",
                 &owner_))
      return;
  }
  // Written before any file is touched: a Perform without it could not be taken back.
  std::optional<TActionJournal> journal;
  try {
    journal.emplace(plan.Request.Action);
  } catch (const std::exception& e) {
    ErrorBox("The Perform cannot start: " + QString::fromStdString(e.what()), &owner_);
    return;
  }
  // Held for the whole run so that no other file action starts.
  performing_ = true;
  TPerformRun run(*calls_, &owner_);
  const std::vector<TFileOutcome> outcomes =
      run.Run(plan.Request, plan.Paths, QString::fromStdString(plan.Doing), plan.GuardFunction(),
              &*journal);
  performing_ = false;

  // Rows of files that went are removed. Files that were only copied are unchecked, and the grid
  // is repainted.
  const TPerformEffects effects = EffectsOf(plan, outcomes);
  if (!effects.Gone.empty()) results_.RemoveRecords(effects.Gone);
  if (!effects.CopiedOnly.empty()) results_.ChecksChanged(checks::Uncheck(effects.CopiedOnly));
  const TPerformReport report = SummarisePerform(plan.Request.Action, plan.Paths.size(), outcomes);
  QString summary = QString::fromStdString(report.Summary);
  QString details = QString::fromStdString(report.Details);
  TPlaylistReport lists;
  // Playlists are re-pointed only when the run did not stop. A failure while re-pointing becomes a
  // Left line, so it ends up in the error box.
  if (settings_.RepointPlaylists && run.Failure().empty()) {
    if (const std::string failure = OffWindowThread(
            [&] { lists = RepointPlaylists(folders, PlaylistMoves(plan, outcomes), *journal); });
        !failure.empty())
      lists.Left.push_back(failure);
    if (!lists.Written.empty())
      summary += " " +
                 QString::fromStdString(PlaylistCountText(lists.Written.size(), lists.Entries)) +
                 " re-pointed.";
    if (const QString more = PlaylistDetails(lists); !more.isEmpty())
      details += QString(details.isEmpty() ? "" : "\r\n\r\n") + more;
  }
  emit StatusText(summary);
  // At most one box: a stopped run comes first, then problems or playlists left, then plain
  // details. With none of these, only the status line reports.
  if (!run.Failure().empty())
    ErrorBox("The Perform stopped: " + QString::fromStdString(run.Failure()), &owner_);
  else if (report.Problems || !lists.Left.empty())
    ErrorBox(details, &owner_);
  else if (!details.isEmpty())
    MessageBoxes().Show(BoxOwner(&owner_), TBoxKind::Information, "Information", details);
}

void TFileActions::UndoPerform() {
  if (scanning_ || performing_) return;
  std::string path;
  // The last listed journal with something to undo is the one chosen.
  for (const TJournal& journal : ListJournals())
    if (journal.Undoable() > 0) path = journal.Path;
  if (path.empty()) {
    MessageBoxes().Show(&owner_, TBoxKind::Information, "Undo Perform",
                        "There is no Perform to undo.");
    return;
  }
  TUndoReport report;
  // Files and playlists are put back off the window thread. If it throws, report keeps its default
  // and only the failure is shown.
  const std::string failure = OffWindowThread([&] {
    TFileOperations operations(*calls_);
    report = UndoJournal(path, operations, *calls_);
  });
  // A renamed file the results still show gets its old name back there too; files that come
  // back from the trash or another folder are in the results again after a scan.
  std::unordered_map<std::string, TFileRecord*> listed;
  // Keyed by each record's current full path, which is the key each Returned pair's first path is
  // looked up by.
  for (const auto& record : finder_.Files()) listed.emplace(record->FullPath(), record.get());
  size_t unlisted = 0;
  for (const auto& [from, to] : report.Returned) {
    const auto record = listed.find(from);
    if (record == listed.end()) {
      // Counted, not added: such files reach the results only through a new scan.
      ++unlisted;
      continue;
    }
    record->second->SetFullPath(to);
    finder_.AnnounceChanged(*record->second);
    emit Modified();
  }
  // Example: Restored 3 and PlaylistsRestored 1 give "3 files taken back. 1 playlist as before."
  QString text = report.Restored == 1 ? QString("1 file taken back.")
                                      : QString("%1 files taken back.").arg(report.Restored);
  if (report.PlaylistsRestored > 0)
    text += QString(report.PlaylistsRestored == 1 ? " 1 playlist as before."
                                                  : " %1 playlists as before.")
                .arg(report.PlaylistsRestored);
  // Sent before the scan hint and the left-alone lines are added, so the status line stays short.
  emit StatusText(text);
  if (unlisted > 0) text += " Scan again to see them among the results.";
  // On failure the error shows only its cause. Left lines are listed only when the undo finished.
  if (!failure.empty()) {
    ErrorBox("The undo stopped: " + QString::fromStdString(failure), &owner_);
  } else if (!report.Left.empty()) {
    text += "\n\nLeft alone:";
    for (const std::string& line : report.Left) text += "\n" + QString::fromStdString(line);
    ErrorBox(text, &owner_);
  } else {
    MessageBoxes().Show(&owner_, TBoxKind::Information, "Undo Perform", text);
  }
}

void TFileActions::ExportResults() {
  QFileDialog dialog(&owner_, "Export");
  dialog.setObjectName("ExportDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({"CSV Files (*.csv)", "JSON Files (*.json)"});
  dialog.setDefaultSuffix("csv");
  // Switching the filter changes the suffix added to a bare name.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
    dialog.setDefaultSuffix(filter.contains("json") ? "json" : "csv");
  });
  dialog.setDirectory(QString::fromStdString(platform::DocumentsFolder()));
  if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  // The format follows the chosen name's extension, not the filter, so a name ending in .json is
  // written as JSON even under the CSV filter.
  const bool json = path.endsWith(".json", Qt::CaseInsensitive);
  const TResultList& list = results_.Model().Results();
  try {
    // Any exception while building or writing becomes an error box, and no status text is sent.
    platform::WriteFileAtomically(path.toStdString(), json ? ResultsJson(list) : ResultsCsv(list));
    emit StatusText(QString("The results were exported to %1.").arg(path));
  } catch (const std::exception& e) {
    ErrorBox(QString::fromStdString(e.what()), &owner_);
  }
}

}  // namespace sonvera::ui
