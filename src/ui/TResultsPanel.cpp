/*
 * Shows the finder's duplicate groups in a table over a TDupGridModel, with delegates for the
 * similarity and file-name columns. It turns header clicks into sorts, row changes and
 * double-clicks into signals, and fits column widths to the view. Fill, Clear and the Remove
 * methods change the model's rows, then refresh the caption and emit RowsChanged and Modified. The
 * check operations go through the checks helpers and end in ChecksChanged. The userSized_ bitmask
 * and the fitting_ guard are shared between the resize handler, FitColumns and the registry
 * layout, so the code sizes only the columns the user has not dragged.
 */
#include "ui/TResultsPanel.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTableView>
#include <QVBoxLayout>

#include "base/ByteSize.h"
#include "base/DosDateTime.h"
#include "base/ProgramValues.h"
#include "persist/RegistryHelpers.h"
#include "persist/TSettings.h"
#include "platform/Registry.h"
#include "results/AutoCheck.h"
#include "results/CheckOperations.h"
#include "results/ResultColumns.h"
#include "results/TDFinder.h"
#include "ui/GridDelegates.h"
#include "ui/MessageBoxes.h"
#include "ui/TDupGridModel.h"
#include "ui/WindowParts.h"

namespace sonvera::ui {

TResultsPanel::TResultsPanel(TDFinder& finder, TSettings& settings, platform::TRegistry& registry,
                             QWidget* parent)
    : QWidget(parent), finder_(finder), settings_(settings), registry_(registry) {
  QVBoxLayout* layout = Caption(*this, "Duplicates", "DupListPanel", &caption_);
  grid_ = new QTableView;
  grid_->setObjectName("DupGrid");
  grid_->setAccessibleName("Duplicates");
  grid_->setAccessibleDescription("One row for each file of each duplicate group");
  grid_->setWordWrap(false);
  grid_->setTextElideMode(Qt::ElideMiddle);
  // Each row is the font's height plus 6 px, and Fixed stops rows from being resized one by one.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setTabKeyNavigation(false);  // Tab leaves the grid; the arrows move inside it
  grid_->verticalHeader()->hide();
  grid_->horizontalHeader()->setSectionsMovable(true);
  grid_->horizontalHeader()->setSectionsClickable(true);
  grid_->horizontalHeader()->setSortIndicatorShown(false);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The grid's filter catches keys, and the viewport's filter catches double-clicks below the rows
  // and resizes; both go to eventFilter.
  grid_->installEventFilter(this);
  grid_->viewport()->installEventFilter(this);
  layout->addWidget(grid_, 1);

  model_ = new TDupGridModel(finder_, settings_, this);
  grid_->setModel(model_);
  similarityDelegate_ = new TSimilarityDelegate(grid_);
  grid_->setItemDelegateForColumn(rcSimilarity, similarityDelegate_);
  // The lambdas are read when the delegate needs them, so it sees the current file count and
  // colour setting, not their values at construction.
  grid_->setItemDelegateForColumn(rcFileName,
                                  new TFileNameDelegate(
                                      *grid_, [this] { return finder_.Files().size(); },
                                      [this] { return settings_.ShowUserCheckedColor; }, grid_));
  QHeaderView* header = grid_->horizontalHeader();
  // These are the starting widths from the column table; LoadLayout below may replace them with
  // the saved header state.
  for (int column = 0; column < rcColumnCount; ++column)
    grid_->setColumnWidth(column, ResultColumns()[size_t(column)].Width);
  header->setSectionResizeMode(rcCheckBox, QHeaderView::Fixed);
  // sectionResized also fires for FitColumns' own resizes, and fitting_ tells them apart. Only a
  // user drag on an Interactive column sets its bit: dragging column 3 sets userSized_ |= 8, and
  // FitColumns leaves that column alone from then on.
  connect(header, &QHeaderView::sectionResized, this, [this, header](int column) {
    if (!fitting_ && header->sectionResizeMode(column) == QHeaderView::Interactive)
      userSized_ |= 1u << column;
  });
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    // A click sorts by the column; another click on it reverses the direction. The sort is
    // our own record: the header flips its indicator by itself before it tells of the click.
    const bool again = sortColumn_ == column;
    // The first click on a column sorts ascending, a second click on it sorts descending, and a
    // third sorts ascending again; a click on another column starts at ascending.
    SortGrid(column,
             again && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  connect(model_, &TDupGridModel::UserChecked, this, [this] { ChecksChanged(true); });
  connect(grid_, &QWidget::customContextMenuRequested, this, &TResultsPanel::ShowMenu);
  connect(
      grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
      [this](const QModelIndex& current) { emit CurrentChanged(model_->RecordAt(current.row())); });
  connect(grid_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { emit PlayRequested(index.row()); });
  // The timer is single-shot and FitColumnsSoon starts it only when it is idle, so a burst of
  // requests gives one FitColumns 200 ms after the first request.
  fitTimer_.setSingleShot(true);
  fitTimer_.setInterval(200);
  connect(&fitTimer_, &QTimer::timeout, this, &TResultsPanel::FitColumns);
  // The order matters: the saved header state comes first, then the settings override which
  // columns are hidden and how they resize, and then the columns are fitted.
  LoadLayout();
  ApplyColumnSettings();
  ApplySimilarity();
}

// ---- Filling and the caption ----

void TResultsPanel::Fill(TFill sender) {
  // None only redraws from the finder; Scan and Button run auto check on each group. Button also
  // refuses when every folder is exempt.
  const bool autoCheck = sender != TFill::None;
  if (autoCheck) {
    if (finder_.HasUserChecked() && !Confirm(Text(TAutoCheck::kUserCheckedQuestion), window()))
      return;
    if (sender == TFill::Button && TAutoCheck::AllFoldersExempt(finder_)) {
      ErrorBox(Text(TAutoCheck::kNothingToSelect), window());
      return;
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The grid shows the method the results were found with.
  const TCompareMethod method = finder_.Method;  // the results', not the box's
  emit Modified();
  if (autoCheck) {
    const TAutoCheck rules(settings_, finder_, TodayPackedDate());
    model_->Fill(method, [&rules](TDGroup& group) { rules.Group(group); });
  } else {
    model_->Fill(method);
  }
  // Groups left with one file go only when the setting asks for it.
  model_->PruneSingleFileGroups(settings_.RemoveSingleFileGroups);
  FitColumns();
  QApplication::restoreOverrideCursor();
  UpdateCheckedInfo();
  emit RowsChanged();
}

void TResultsPanel::Clear() {
  model_->Clear();
  caption_->setText("Duplicates");  // no results yet, so no checked-files line
  emit RowsChanged();
}

void TResultsPanel::UpdateCheckedInfo() {
  // For example "Check the files you want to delete - 3 files checked (…)", with the size
  // formatted by FormatByteSize.
  caption_->setText(QString("Check the files you want to delete - %1 files checked (%2)")
                        .arg(finder_.CheckedCount())
                        .arg(QString::fromStdString(FormatByteSize(finder_.CheckedSize()))));
}

void TResultsPanel::ChecksChanged(bool modified) {
  // The model redraws the check boxes first. modified comes straight from the caller, usually the
  // result of a checks helper.
  model_->ChecksChanged();
  if (modified) emit Modified();
  UpdateCheckedInfo();
}

void TResultsPanel::ApplyColumnSettings() {
  QHeaderView* header = grid_->horizontalHeader();
  // The loop starts at column 1, so column 0 is never hidden or given a resize mode from the
  // settings. Bit n of Columns shows column n, and bit n of ColumnsAutoSize makes it
  // ResizeToContents.
  for (int column = 1; column < rcColumnCount; ++column)
    grid_->setColumnHidden(column, (uint32_t(settings_.Columns) >> column & 1u) == 0);
  for (int column = rcColumnCount - 1; column >= 1; --column) {
    const bool autoSize = (uint32_t(settings_.ColumnsAutoSize) >> column & 1u) != 0;
    header->setSectionResizeMode(
        column, autoSize ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
  }
  // Stretching stays off because FitColumns hands the spare width to a path column itself.
  header->setStretchLastSection(false);
  FitColumns();
}

void TResultsPanel::FitColumnsSoon() {
  if (!fitTimer_.isActive()) fitTimer_.start();
}

void TResultsPanel::FitColumns() {
  // resizeSection emits sectionResized, and a view resize comes back through eventFilter. fitting_
  // makes those nested calls return here and keeps them out of userSized_. The rollback resets
  // fitting_ on every return.
  if (fitting_) return;
  const QScopedValueRollback guard(fitting_, true);
  QHeaderView& header = *grid_->horizontalHeader();
  // A column is sized here only if it is visible, Interactive, not the check box, and not dragged
  // by the user.
  const auto ours = [&](int column) {
    return column != rcCheckBox && !header.isSectionHidden(column) &&
           header.sectionResizeMode(column) == QHeaderView::Interactive &&
           (userSized_ >> column & 1u) == 0;
  };
  const auto needed = [&](int column) {
    // Through the base, where it is public; the table answers for the rows in view.
    return std::max(static_cast<const QAbstractItemView*>(grid_)->sizeHintForColumn(column),
                    header.sectionSizeHint(column));
  };
  // taken adds up every visible column except the path columns sized below. That includes
  // user-sized or auto-sized paths, because their widths are fixed.
  int taken = 0;  // by the columns other than the paths
  for (int column = 0; column < rcColumnCount; ++column) {
    if (header.isSectionHidden(column)) continue;
    const bool path = column == rcFileName || column == rcFolder;
    if (ours(column) && !path) header.resizeSection(column, needed(column));
    if (!path || !ours(column)) taken += header.sectionSize(column);
  }
  std::vector<std::pair<int, int>> paths;  // column, width it needs
  for (const int column : {int(rcFileName), int(rcFolder)})
    if (ours(column)) paths.emplace_back(column, needed(column));
  if (paths.empty()) return;
  // room can be zero or negative when the other columns already fill the view.
  const int room = grid_->viewport()->width() - taken;
  int wanted = 0;
  for (const auto& [column, need] : paths) wanted += need;
  // Below this a path says too little: the grid scrolls sideways instead.
  constexpr int kLeast = 80;
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto [column, need] = paths[i];
    // With room 500 and needs 400 and 600, wanted is 1000, so the widths are 200 and 300. With
    // needs 100 and 200, the widths are 100 and 200 + 200 = 400. The int64 keeps room*need from
    // overflowing, and max(1, …) keeps the divisor from being zero.
    int width = wanted <= room ? need : int(int64_t(room) * need / std::max(1, wanted));
    // What is left over goes to the last path, so the rows reach the right edge.
    if (wanted < room && i + 1 == paths.size()) width += room - wanted;
    // The 80 px floor can push the total past room, and then the grid scrolls sideways.
    header.resizeSection(column, std::max(width, kLeast));
  }
}

void TResultsPanel::ApplySimilarity() {
  // The bound is the setting plus one: a setting of 90 gives 91. A setting of 99 or more leaves
  // the delegate's bound as it was.
  if (settings_.Similarity + 1 < 100)
    similarityDelegate_->SetLowBound(int(settings_.Similarity + 1));
}

void TResultsPanel::SortGrid(int column, Qt::SortOrder order) {
  if (column < 0 || column >= rcColumnCount) return;
  const bool preserve = settings_.PreserveGroupOrder;
  // With groups kept together, a check-box click changes nothing, not even the sort indicator.
  if (preserve && column == rcCheckBox) return;  // groups kept: the check boxes sort nothing
  // The current record is taken before the sort so that it can be found again at its new row
  // afterwards.
  TFileRecord* current = CurrentRecord();
  emit StatusText("Preparing results...");
  emit Busy(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model_->SortBy(column, order, preserve);
  QApplication::restoreOverrideCursor();
  emit StatusText("");
  emit Busy(false);
  // The header's own indicator flips before the click arrives, so the column and order are
  // recorded here and the indicator is set from them.
  sortColumn_ = column;
  sortOrder_ = order;
  QHeaderView* header = grid_->horizontalHeader();
  header->setSortIndicatorShown(true);
  header->setSortIndicator(column, order);
  // Either sort changes what a save writes (the order of groups or of rows).
  if (model_->rowCount() > 0) emit Modified();
  // The row that was current stays current.
  for (int row = 0; row < model_->rowCount(); ++row)
    if (model_->RecordAt(row) == current && current != nullptr) {
      SelectRow(row);
      break;
    }
}

// ---- Rows ----

std::vector<TFileRecord*> TResultsPanel::SelectedRecords() const {
  std::vector<TFileRecord*> records;
  // Rows whose RecordAt gives null are left out.
  for (const QModelIndex& index : grid_->selectionModel()->selectedRows())
    if (TFileRecord* r = model_->RecordAt(index.row())) records.push_back(r);
  return records;
}

std::vector<TFileRecord*> TResultsPanel::AllRecords() const {
  std::vector<TFileRecord*> records;
  // The records come in the model's row order, taken from its Results rather than from the view.
  for (const TResultRow& row : model_->Results().Rows()) records.push_back(row.Record);
  return records;
}

TFileRecord* TResultsPanel::CurrentRecord() const {
  return model_->RecordAt(grid_->currentIndex().row());
}

bool TResultsPanel::AnySelected() const {
  return !grid_->selectionModel()->selectedRows().empty();
}

void TResultsPanel::SelectRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  // ClearAndSelect with Rows makes this the only selected row and the current one, anchored on the
  // file-name column.
  grid_->selectionModel()->setCurrentIndex(
      model_->index(row, rcFileName),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid_->scrollTo(model_->index(row, rcFileName));
}

void TResultsPanel::RemoveRecords(const std::unordered_set<const TFileRecord*>& records) {
  // The row index is kept, not the record. After the removal the same position shows the next row,
  // or row 0 if it is past the end: current row 9 of 10 with two rows removed leaves 8 rows, so
  // row 0 is selected.
  const int keepRow = grid_->currentIndex().row();
  model_->RemoveRecords(records);
  model_->PruneSingleFileGroups(settings_.RemoveSingleFileGroups);
  SelectRow(keepRow >= 0 && keepRow < model_->rowCount() ? keepRow : 0);
  UpdateCheckedInfo();
  emit Modified();
  emit RowsChanged();
}

void TResultsPanel::RemoveGroups(const std::unordered_set<const TDGroup*>& groups) {
  const int keepRow = grid_->currentIndex().row();
  // Unlike RemoveRecords, this does not prune groups left with a single file.
  model_->RemoveGroups(groups);
  SelectRow(keepRow >= 0 && keepRow < model_->rowCount() ? keepRow : 0);
  UpdateCheckedInfo();
  emit Modified();
  emit RowsChanged();
}

// ---- Check operations ----

void TResultsPanel::CheckSelected() {
  ChecksChanged(checks::Check(SelectedRecords()));
}

void TResultsPanel::UncheckSelected() {
  const std::vector<TFileRecord*> files = SelectedRecords();
  // The question is asked only when a selected file was checked by the user.
  if (checks::AnyUserChecked(files) && !Confirm(Text(checks::kUncheckSelectedQuestion), window()))
    return;
  ChecksChanged(checks::Uncheck(files));
}

void TResultsPanel::InvertSelected() {
  const std::vector<TFileRecord*> files = SelectedRecords();
  if (checks::AnyUserChecked(files) && !Confirm(Text(checks::kInvertSelectedQuestion), window()))
    return;
  ChecksChanged(checks::Invert(files));
}

void TResultsPanel::CheckAllExceptExcluded() {
  // The question looks at the selected files, but the operation runs over every row.
  if (checks::AnyUserChecked(SelectedRecords()) &&
      !Confirm(Text(checks::kCheckAllExceptExcludedQuestion), window()))
    return;
  ChecksChanged(checks::CheckAllExceptExcluded(AllRecords(), settings_, finder_));
}

void TResultsPanel::CheckAll() {
  ChecksChanged(checks::Check(AllRecords()));
}

void TResultsPanel::CheckAllExceptFirstInGroup() {
  // This works on the finder's data and then refills the whole grid without auto check, so the
  // rows are rebuilt from the finder.
  checks::CheckAllExceptFirstInGroup(finder_);
  Fill(TFill::None);
}

void TResultsPanel::UncheckAll(QWidget* owner) {
  if (finder_.HasUserChecked() && !Confirm(Text(checks::kUncheckAllQuestion), owner)) return;
  // The helper's result is ignored; the change always counts as modified.
  checks::Uncheck(AllRecords());
  ChecksChanged(true);
}

void TResultsPanel::QuickCheck(bool check) {
  ChecksChanged(checks::QuickCheck(AllRecords(), settings_, check));
}

void TResultsPanel::UncheckGroupRun() {
  const int row = grid_->currentIndex().row();
  if (row < 0 || row >= model_->rowCount() || !AnySelected()) return;
  // GroupRun gives an inclusive range of rows, so last is included.
  const auto [first, last] = model_->Results().GroupRun(size_t(row));
  std::vector<TFileRecord*> run;
  for (size_t r = first; r <= last; ++r) run.push_back(model_->RecordAt(int(r)));
  checks::Uncheck(run);
  ChecksChanged(true);
}

void TResultsPanel::QuickCheckButtonClick() {
  // The form gets this panel, which implements IQuickCheckActions, so its buttons call CheckAll,
  // QuickCheck and the other overrides.
  TQuickCheckForm quick(settings_, registry_, *this, window());
  ExecDialog(quick);
}

// ---- Keys and the menu ----

bool TResultsPanel::KeyPress(QKeyEvent* event) {
  // A true result tells eventFilter that the key was used, and the grid's own handling is skipped.
  const int row = grid_->currentIndex().row();
  const bool selected = row >= 0 && AnySelected();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (selected) emit PlayRequested(row);
      return selected;
    case Qt::Key_Space:
      // Space on the check-box column is left to the grid. On any other column it toggles the
      // check as a click would: state 0 becomes Checked, and anything else becomes Unchecked.
      if (!selected || grid_->currentIndex().column() == rcCheckBox) return false;
      model_->setData(model_->index(row, rcCheckBox),
                      model_->RecordAt(row)->CheckState == 0 ? Qt::Checked : Qt::Unchecked,
                      Qt::CheckStateRole);
      return true;
    case Qt::Key_Left:
    case Qt::Key_B:
      // With Ctrl or Alt held the key goes to the grid. Without them it is always used, even with
      // no selection, so plain Left and Right never scroll the grid sideways.
      if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
      if (selected)
        if (const auto to = model_->Results().PreviousBlock(size_t(row))) SelectRow(int(*to));
      return true;
    case Qt::Key_Right:
    case Qt::Key_F:
      if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
      if (selected)
        if (const auto to = model_->Results().NextBlock(size_t(row))) SelectRow(int(*to));
      return true;
    case Qt::Key_U:
      if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
      UncheckGroupRun();
      return true;
    default:
      return false;
  }
}

bool TResultsPanel::eventFilter(QObject* watched, QEvent* event) {
  // A double-click below the rows stops the player.
  if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      !grid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid())
    emit StopRequested();
  // The path columns share the viewport's width, so each resize refits them.
  if (watched == grid_->viewport() && event->type() == QEvent::Resize) FitColumns();
  if (watched == grid_ && event->type() == QEvent::KeyPress &&
      KeyPress(static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

QAction* TResultsPanel::AddMenuItem(const QString& caption, const QKeySequence& keys,
                                    const std::function<void()>& run) {
  // The shortcut is added to the grid with WidgetWithChildrenShortcut, so it works only while the
  // grid has the focus.
  auto* action = new QAction(caption, grid_);
  if (!keys.isEmpty()) {
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid_->addAction(action);
  }
  // The data holds whether there is a handler. ShowMenu reads it, so an item without one stays
  // greyed out even with a selection.
  action->setData(bool(run));
  if (run) connect(action, &QAction::triggered, this, run);
  menuActions_.push_back(action);
  return action;
}

void TResultsPanel::AddMenuAction(QAction* action) {
  // The caller owns the action's connections; true lets ShowMenu enable it whenever rows are
  // selected.
  action->setData(true);
  menuActions_.push_back(action);
}

void TResultsPanel::AddMenuSeparator() {
  auto* line = new QAction(grid_);
  line->setSeparator(true);
  menuActions_.push_back(line);
}

void TResultsPanel::ShowMenu(const QPoint& at) {
  const bool selected = AnySelected();
  // With no selection every item is greyed out. A separator's data is empty, so it reads as false.
  for (QAction* action : menuActions_) action->setEnabled(selected && action->data().toBool());
  QMenu menu(this);
  menu.addActions(menuActions_);
  // exec blocks until the menu closes. The actions belong to the grid, so they outlive this menu
  // on the stack.
  menu.exec(grid_->viewport()->mapToGlobal(at));
}

// ---- Layout ----

void TResultsPanel::SaveLayout() {
  // The header state (order, widths, hidden columns) does not include userSized_, so the mask is
  // written next to it.
  const QByteArray state = grid_->horizontalHeader()->saveState();
  registry_.Write(RegistryRoot() + "Grid", "Layout",
                  platform::TRegValue::Binary({state.begin(), state.end()}));
  WriteRegInteger(registry_, "Grid", "UserSizedColumns", int32_t(userSized_));
}

void TResultsPanel::LoadLayout() {
  // restoreState resizes the sections, and fitting_ keeps those resizes from being recorded as the
  // user's.
  const QScopedValueRollback guard(fitting_, true);
  const auto value = registry_.Read(RegistryRoot() + "Grid", "Layout");
  // With no saved value, or one of another type, the defaults stay and userSized_ stays 0.
  if (!value || value->Type != platform::REG_BINARY) return;
  const QByteArray state(reinterpret_cast<const char*>(value->Data.data()),
                         qsizetype(value->Data.size()));
  grid_->horizontalHeader()->restoreState(state);
  // Layouts kept before the columns fitted themselves: their widths were ours, not the user's.
  userSized_ = uint32_t(ReadRegInteger(registry_, "Grid", "UserSizedColumns", 0));
}

}  // namespace sonvera::ui
