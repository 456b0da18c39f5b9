#pragma once

#include <QMainWindow>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTableWidget;
class QTabWidget;

namespace sonvera::ui {

// The main window: toolbar, results, folder list, scan settings, status bar and menus laid out
// as users know them. Scan control is being built onto it; the controls are named after their
// roles so that tests and later parts find them.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  QWidget* CreateResultsPanel();
  QWidget* CreateFoldersPanel();
  QWidget* CreateScanPanel();
  void CreateStatusBar();

  QAction* actionNewScan_ = nullptr;
  QAction* actionOpenProject_ = nullptr;
  QAction* actionSaveProject_ = nullptr;
  QAction* actionSaveAsProject_ = nullptr;
  QAction* actionAddFolder_ = nullptr;
  QAction* actionFilter_ = nullptr;
  QAction* actionStartScan_ = nullptr;
  QAction* actionPause_ = nullptr;
  QAction* actionAutoCheck_ = nullptr;
  QAction* actionQuickCheck_ = nullptr;
  QAction* actionOptions_ = nullptr;
  QAction* actionHelp_ = nullptr;

  QTableView* dupGrid_ = nullptr;
  QTabWidget* bottomPages_ = nullptr;
  QTableWidget* foldersGrid_ = nullptr;
  QComboBox* compareMethod_ = nullptr;
  QDoubleSpinBox* similarity_ = nullptr;
  QComboBox* cacheBox_ = nullptr;
  QComboBox* afterScan_ = nullptr;
  QPushButton* scanButton_ = nullptr;
  QLabel* statusText_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
};

}  // namespace sonvera::ui
