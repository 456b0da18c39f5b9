/*
 * Turns the session's project file operations into dialogs and a menu. Saving is done by the
 * session, with any exception shown in an error box; Save falls back to SaveAs when the project
 * has no name yet. SaveAs and reopening rebuild the Reopen menu from the session's recent list.
 * The owner learns of a written project through Saved and does the actual opening on
 * OpenRequested.
 */
#include "ui/TProjectFiles.h"

#include <QFileDialog>
#include <QMenu>

#include "platform/KnownFolders.h"
#include "session/TSession.h"
#include "ui/MessageBoxes.h"

namespace sonvera::ui {
namespace {

// The project file chosen in "Open Project" or "Save As" ("" when cancelled); a new name starts
// in Documents, a saved project at its own name.
QString ChooseProjectFile(QWidget* owner, bool save, const QString& current) {
  QFileDialog dialog(owner, save ? "Save As" : "Open Project");
  dialog.setObjectName(save ? "SaveProjectDialog" : "OpenProjectDialog");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save) dialog.setDefaultSuffix("svpf");
  dialog.setNameFilters({"Sonvera Project Files (*.svpf)", "All Files (*)"});
  // With no current name the dialog starts in Documents; otherwise selecting the current path
  // opens its folder with its name filled in.
  if (current.isEmpty())
    dialog.setDirectory(QString::fromStdString(platform::DocumentsFolder()));
  else
    dialog.selectFile(current);
  // Cancelling, or accepting with nothing selected, gives the empty string that callers test with
  // isEmpty.
  if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

TProjectFiles::TProjectFiles(TSession& session, QMenu& reopenMenu, QWidget& owner)
    : QObject(&owner), session_(session), reopenMenu_(reopenMenu), owner_(owner) {}

bool TProjectFiles::MaySaveChanges() {
  if (!session_.ChangesWouldBeLost()) return true;
  const TBoxAnswer answer =
      MessageBoxes().Show(BoxOwner(&owner_), TBoxKind::SaveChanges, "Save Changes",
                          QString::fromStdString(session_.SaveQuestion()));
  if (answer == TBoxAnswer::Cancel) return false;
  if (answer == TBoxAnswer::Yes) Save();
  // After Yes the project may still be modified, because SaveAs was cancelled or the save threw
  // and was reported; then false keeps the unsaved results. No returns true without saving.
  return answer == TBoxAnswer::No || !session_.Modified();  // a save that failed keeps them
}

void TProjectFiles::Save() {
  // An untitled project has no path for session_.Save, so it goes through the dialog instead.
  if (session_.Untitled()) {
    SaveAs();
    return;
  }
  try {
    session_.Save();
    emit Saved();
  } catch (const std::exception& e) {
    ErrorBox(QString::fromStdString(e.what()), &owner_);
  }
}

void TProjectFiles::SaveAs() {
  const QString path = ChooseProjectFile(
      &owner_, true,
      session_.Untitled() ? QString() : QString::fromStdString(session_.Project().ProjectPath));
  if (path.isEmpty()) return;
  try {
    session_.SaveAs(path.toStdString());
    RebuildReopenMenu();
    emit Saved();
  } catch (const std::exception& e) {
    ErrorBox(QString::fromStdString(e.what()), &owner_);
  }
}

QString TProjectFiles::ChooseToOpen() {
  return ChooseProjectFile(&owner_, false, {});
}

void TProjectFiles::RebuildReopenMenu() {
  reopenMenu_.clear();
  const std::vector<std::string>& files = session_.Recent().Files();
  // Each action captures its index, not its path; ReopenEntry reads the list again when triggered
  // and ignores an index past its end.
  for (size_t i = 0; i < files.size(); ++i)
    reopenMenu_.addAction(QString::fromStdString(TMostRecentFiles::EntryCaption(i, files[i], true)),
                          this, [this, i] { ReopenEntry(i); });
  reopenMenu_.setEnabled(!files.empty());
}

void TProjectFiles::ReopenEntry(size_t index) {
  if (index >= session_.Recent().Files().size()) return;
  // The path is copied before ChooseRecent so the error message can name it whatever the call does
  // to the list.
  const std::string path = session_.Recent().Files()[index];
  const std::optional<std::string> chosen = session_.ChooseRecent(index);
  // Rebuilt whether or not the file was found, so the menu matches whatever ChooseRecent left in
  // the recent list.
  RebuildReopenMenu();
  if (chosen)
    emit OpenRequested(QString::fromStdString(*chosen));
  else
    ErrorBox(QString::fromStdString("File " + path + " doesn't exist!"), &owner_);
}

}  // namespace sonvera::ui
