#pragma once

#include <QObject>
#include <QString>

class QMenu;
class QWidget;

namespace sonvera {
class TSession;
}

namespace sonvera::ui {

// The project's files as the user handles them: "Save Project", "Save As", the question before
// results not saved would be dropped, choosing a project to open, and the "Reopen" menu of the
// recent ones. The session does the work; this asks and tells.
class TProjectFiles : public QObject {
  Q_OBJECT

 public:
  TProjectFiles(TSession& session, QMenu& reopenMenu, QWidget& owner);

  // "Save changes to ...?" Save (then saves), Discard or Cancel; false when the user cancelled
  // or the save failed. Nothing is asked when nothing would be lost.
  bool MaySaveChanges();
  void Save();
  void SaveAs();
  // The project file chosen to open; "" when cancelled.
  QString ChooseToOpen();
  void RebuildReopenMenu();

 signals:
  // The project was written: the caption shows it unmodified.
  void Saved();
  // A recent entry whose file is there was chosen.
  void OpenRequested(const QString& path);

 private:
  void ReopenEntry(size_t index);

  TSession& session_;
  QMenu& reopenMenu_;
  QWidget& owner_;
};

}  // namespace sonvera::ui
