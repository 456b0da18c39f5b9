#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <unordered_set>
#include <vector>

#include "ui/TQuickCheckForm.h"

class QAction;
class QKeyEvent;
class QLabel;
class QTableView;

#include "store/TFileRecord.h"

namespace sonvera {
class TDFinder;
class TSettings;
namespace platform {
class TRegistry;
}
}  // namespace sonvera

namespace sonvera::ui {

class TDupGridModel;
class TSimilarityDelegate;

// The "Duplicates" panel: the results grid over the finder's groups with its model and
// delegates, the line of checked files above it, the header's sorting, the column layout, the
// keys, the context menu, and the check operations with Quick Check. What the rows are for
// (playing, renaming, deleting) is the window's: it hears of it by signals.
class TResultsPanel : public QWidget, private IQuickCheckActions {
  Q_OBJECT

 public:
  TResultsPanel(TDFinder& finder, TSettings& settings, platform::TRegistry& registry,
                QWidget* parent = nullptr);

  TDupGridModel& Model() { return *model_; }
  QTableView& View() { return *grid_; }

  // Refills the rows from the finder. Who asks: nobody (the check states stay), the finished
  // scan or an Auto Check button (both run auto check first, after their questions).
  enum class TFill { None, Scan, Button };
  void Fill(TFill sender);
  // No results: the rows go and the caption says "Duplicates".
  void Clear();
  void UpdateCheckedInfo();
  void ApplyColumnSettings();
  // Sizes the columns the user has not sized: each as wide as its header and the rows in view
  // need, the file name and the folder sharing what is left of the view (elided below that).
  void FitColumns();
  // The same once the current burst of changes is over (cells that change one by one).
  void FitColumnsSoon();
  // The similarity bar's lower bound follows the similarity setting.
  void ApplySimilarity();
  // A header click: sorts by the column, keeping groups together when the setting says so.
  void SortGrid(int column, Qt::SortOrder order);
  // The last sort (-1: none yet) and its direction.
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  std::vector<TFileRecord*> SelectedRecords() const;
  TFileRecord* CurrentRecord() const;
  bool AnySelected() const;
  void SelectRow(int row);
  // Takes files or groups out of the list: the selection keeps its row index (else row 0), the
  // groups left with one file go when the setting says so.
  void RemoveRecords(const std::unordered_set<const TFileRecord*>& records);
  void RemoveGroups(const std::unordered_set<const TDGroup*>& groups);
  // The check states changed outside the grid.
  void ChecksChanged(bool modified);

  // The manual check operations on the selected rows (the context menu).
  void CheckSelected();
  void UncheckSelected();
  void InvertSelected();
  void CheckAllExceptExcluded();
  // "U": unchecks the run of rows of the selected row's group around it.
  void UncheckGroupRun();
  void QuickCheckButtonClick();
  void UncheckAll(QWidget* owner) override;

  // The context menu, in order; run answers whether the item works yet (it is greyed without a
  // selection anyway). keys work while the grid has the focus.
  QAction* AddMenuItem(const QString& caption, const QKeySequence& keys,
                       const std::function<void()>& run);
  void AddMenuAction(QAction* action);
  void AddMenuSeparator();

  void SaveLayout();

 signals:
  // The results changed in a way a save would write.
  void Modified();
  void StatusText(const QString& text);
  // A long step runs (the progress bar shows it busy) or ended.
  void Busy(bool busy);
  // The number of rows changed (Perform needs some).
  void RowsChanged();
  // Enter or a double-click on a row; a double-click below the rows.
  void PlayRequested(int row);
  void StopRequested();
  // Another row became current.
  void CurrentChanged(TFileRecord* record);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CheckAll() override;
  void CheckAllExceptFirstInGroup() override;
  void QuickCheck(bool check) override;
  std::vector<TFileRecord*> AllRecords() const;
  bool KeyPress(QKeyEvent* event);
  void ShowMenu(const QPoint& at);
  void LoadLayout();

  TDFinder& finder_;
  TSettings& settings_;
  platform::TRegistry& registry_;
  QTableView* grid_ = nullptr;
  QLabel* caption_ = nullptr;
  TDupGridModel* model_ = nullptr;
  TSimilarityDelegate* similarityDelegate_ = nullptr;
  QList<QAction*> menuActions_;
  uint32_t userSized_ = 0;  // bit per column: sized by the user, kept as it is
  bool fitting_ = false;    // the sizes change by our own hand
  QTimer fitTimer_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace sonvera::ui
