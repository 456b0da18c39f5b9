#pragma once

#include <QObject>

#include <functional>
#include <string>

namespace sonvera {
class TDFinder;
class TSettings;
namespace platform {
class TFileCalls;
}
}  // namespace sonvera

namespace sonvera::ui {

class TResultsPanel;

// What the user does to the files of the results: take rows or groups out of the list, move to
// the trash, rename, open, show in the file manager, show the properties, "Perform" on the
// checked files (on a worker, with its questions first and its report after), and export the
// list. The file-system calls come from outside (tests make them fail or wait).
class TFileActions : public QObject {
  Q_OBJECT

 public:
  TFileActions(TResultsPanel& results, TSettings& settings, const TDFinder& finder,
               platform::TFileCalls& calls, QWidget& owner);

  void RemoveFromList();       // "Remove from List..." (Del)
  void RemoveGroupFromList();  // "Remove Group from List..."
  void DeleteSelected();       // "Delete..." (Shift+Del): to the trash
  void RenameSelected();       // "Rename..." (F2)
  void OpenSelected();
  void LocateSelected();
  void ShowSelectedProperties();
  // "Perform": the checked files to the trash, deleted, moved or copied.
  void Perform();
  // "Edit > Undo Perform": takes back the last Perform, rename, delete (or check --apply) that
  // can be, on a worker thread, and says what came back and what was left alone.
  void UndoPerform();
  // "Export...": the results as CSV or JSON.
  void ExportResults();

  void SetFileCalls(platform::TFileCalls& calls) { calls_ = &calls; }
  // While a scan runs nothing is performed; while a Perform runs nothing else starts.
  void SetScanning(bool scanning) { scanning_ = scanning; }
  bool Performing() const { return performing_; }

 signals:
  void StatusText(const QString& text);
  // A file's name changed: the results changed in a way a save would write.
  void Modified();

 private:
  // Runs work on a worker thread while the window goes on painting (input waits, and no other
  // action starts, until it ends): walking a library's folders for playlists or taking files
  // back may take a while. Answers what the work threw, "" when it ended well.
  std::string OffWindowThread(const std::function<void()>& work);

  TResultsPanel& results_;
  TSettings& settings_;
  const TDFinder& finder_;
  platform::TFileCalls* calls_;
  QWidget& owner_;
  bool scanning_ = false;
  bool performing_ = false;
};

}  // namespace sonvera::ui
