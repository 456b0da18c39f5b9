/*
 * Serves the results grid from a TResultList: each cell is derived from its row's record when the
 * view asks, and the date cell's file-exists check is cached in the row. Changes that add or drop
 * rows go through beginResetModel/endResetModel. Fill and Clear call these directly; the removals
 * use Resetting, which raises resetting_ so the list's own change callbacks do not open a second
 * reset. A check-box edit writes the record's CheckState and repaints every row.
 */
#include "ui/TDupGridModel.h"

#include <QThread>

#include <QDateTime>
#include <QFont>
#include <QLocale>

#include "persist/TSettings.h"
#include "platform/Files.h"
#include "results/TDFinder.h"
#include "ui/DosDates.h"

namespace sonvera::ui {
namespace {

// Green. It is mixed into a row's band at weight 25 of 255 when the user ticked the row and the
// setting asks for the tint.
const QColor kUserCheckedTint(0, 128, 0);

}  // namespace

const QColor TDupGridModel::kBand0(224, 224, 224);
const QColor TDupGridModel::kBand1(204, 204, 221);

TDupGridModel::TDupGridModel(TDFinder& finder, const TSettings& settings, QObject* parent)
    : QAbstractTableModel(parent), finder_(finder), settings_(settings), results_(finder) {
  // Rows whose records the finder frees go with a reset, unless one of the calls below already
  // wraps the change in its own.
  results_.OnChanges(
      [this](bool before) {
        if (resetting_) return;
        // The reset calls must come from the model's own thread.
        Q_ASSERT(QThread::currentThread() == thread());
        if (before)
          beginResetModel();
        else
          endResetModel();
      },
      [this](const TFileRecord& record) { RecordChanged(&record); });
}

// The TEnd guard ends the reset and clears resetting_ even when change throws, so the view is
// never left inside an open reset. The result of change is passed back, as RemoveRecords's count
// is.
template <class Change>
auto TDupGridModel::Resetting(Change change) {
  beginResetModel();
  resetting_ = true;
  struct TEnd {
    TDupGridModel& Model;
    ~TEnd() {
      Model.resetting_ = false;
      Model.endResetModel();
    }
  } end{*this};
  return change();
}

void TDupGridModel::Fill(TCompareMethod method, const std::function<void(TDGroup&)>& beforeGroup) {
  beginResetModel();
  results_.Fill(method, beforeGroup);
  endResetModel();
}

void TDupGridModel::Clear() {
  beginResetModel();
  results_.Clear();
  endResetModel();
}

void TDupGridModel::SortBy(int column, Qt::SortOrder order, bool preserveGroups) {
  const bool descending = order == Qt::DescendingOrder;
  if (preserveGroups) {
    // With groups kept, a column outside rcFileName..rcColumnCount-1 leaves the order as it is.
    if (column < rcFileName || column >= rcColumnCount) return;
    finder_.SortGroups(column, descending);
    // The refill passes no beforeGroup, so no auto check runs again.
    Fill(results_.Method());
    return;
  }
  // Sorting rows alone keeps the row count, so a layout change serves instead of a reset.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  results_.SortRows(column, descending);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TDupGridModel::PruneSingleFileGroups(bool enabled) {
  if (!enabled) return;
  Resetting([this] { return results_.PruneSingleFileGroups(); });
}

size_t TDupGridModel::RemoveRecords(const std::unordered_set<const TFileRecord*>& records) {
  return Resetting([&] { return results_.RemoveRecords(records); });
}

void TDupGridModel::RemoveGroups(const std::unordered_set<const TDGroup*>& groups) {
  Resetting([&] { results_.RemoveGroups(groups); });
}

void TDupGridModel::RecordChanged(const TFileRecord* record) {
  // Every row is scanned because one record can be shown in several rows. OnDisk goes back to -1
  // so that DateText asks the disk again.
  for (size_t row = 0; row < results_.Size(); ++row)
    if (results_.Rows()[row].Record == record) {
      results_.Rows()[row].OnDisk = -1;
      emit dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
    }
}

void TDupGridModel::ChecksChanged() {
  // With no rows, rowCount()-1 would be -1 and the index invalid, so nothing is emitted.
  if (results_.Size() == 0) return;
  emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

TFileRecord* TDupGridModel::RecordAt(int row) const {
  if (row < 0 || size_t(row) >= results_.Size()) return nullptr;
  return results_.Rows()[size_t(row)].Record;
}

int TDupGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(results_.Size());
}

int TDupGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rcColumnCount;
}

QString TDupGridModel::DateText(const TResultRow& row) const {
  const TFileRecord& record = *row.Record;
  // OnDisk caches the check: -1 not yet known, 1 present, 0 gone. Only a row still at -1 touches
  // the disk.
  if (row.OnDisk < 0) row.OnDisk = platform::FileExists(record.FullPath()) ? 1 : 0;
  if (row.OnDisk == 0) return {};  // the file is gone
  QDateTime when = FromDosDateTime(record.FileDate);
  // A DOS date that does not convert shows the current time instead of an empty cell.
  if (!when.isValid()) when = QDateTime::currentDateTime();
  return QLocale().toString(when, QLocale::ShortFormat);
}

QVariant TDupGridModel::data(const QModelIndex& index, int role) const {
  // Counted before any check, so calls on invalid indexes count too.
  ++dataCalls_;
  if (!index.isValid() || size_t(index.row()) >= results_.Size()) return {};
  const TResultRow& row = results_.Rows()[size_t(index.row())];
  const TFileRecord& record = *row.Record;
  const int column = index.column();
  const bool userChecked = record.CheckState == 2;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (column == rcCheckBox) return {};
      if (column == rcDate) return DateText(row);
      return QString::fromStdString(results_.CellText(row, column));
    case Qt::ToolTipRole:
      if (column == rcFileName || column == rcFolder)
        return QString::fromStdString(record.PlainFullPath());
      return {};
    case Qt::CheckStateRole:
      if (column != rcCheckBox) return {};
      // Auto (1) and the user's (2) both show as ticked; only 2 sets userChecked.
      return record.CheckState != 0 ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
      if (column < 0 || column >= rcColumnCount) return {};
      switch (ResultColumns()[size_t(column)].Align) {
        case TColumnAlign::Left:
          return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case TColumnAlign::Right:
          return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case TColumnAlign::Center:
          return QVariant::fromValue(Qt::AlignCenter);
      }
      return {};
    case kBandColorRole:
      // The plain band, without the user's tint.
      return row.Band == 0 ? kBand0 : kBand1;
    case Qt::BackgroundRole: {
      const QColor band = row.Band == 0 ? kBand0 : kBand1;
      // Example: kBand0 (224,224,224) blended toward the tint gives (201,213,201).
      if (userChecked && settings_.ShowUserCheckedColor) return Blend(band, kUserCheckedTint, 25);
      return band;
    }
    case Qt::ForegroundRole:
      return QColor(Qt::black);  // the bands are light whatever the desktop's palette
    case Qt::FontRole:
      // The check-box and similarity columns keep their normal weight.
      if (userChecked && settings_.ShowUserCheckedBold && column != rcCheckBox &&
          column != rcSimilarity) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case kCheckStateRole:
      return int(record.CheckState);
    case kPercentRole:
      return results_.SimilarityPercent(row);
    default:
      return {};
  }
}

bool TDupGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != rcCheckBox) return false;
  TFileRecord* record = RecordAt(index.row());
  if (record == nullptr) return false;
  // Any value but Qt::Checked clears the box. A tick is stored as 2, the user's, never as 1.
  record->CheckState = value.toInt() == Qt::Checked ? 2 : 0;
  // A record shown in two rows (two groups) changes in both.
  emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, columnCount() - 1));
  emit UserChecked();
  return true;
}

Qt::ItemFlags TDupGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Only the check-box column can be ticked; no cell is editable.
  if (index.isValid() && index.column() == rcCheckBox) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TDupGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= rcColumnCount) return {};
  const QString caption = ResultColumns()[size_t(section)].Caption;
  if (role == Qt::DisplayRole) return caption;
  // Checked before the general tooltip case, so the quality column's tooltip is the fixed text
  // rather than its caption.
  if (role == Qt::ToolTipRole && section == rcQuality) return QString(kQualityToolTip);
  if (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
    return section == rcCheckBox ? QString("Checked") : caption;
  return {};
}

QColor TDupGridModel::Blend(const QColor& b, const QColor& c, int w) {
  // Each channel is (w*toward + (255-w)*back) >> 8. Red going from 224 toward 0 at w 25 gives (0 +
  // 230*224) >> 8 = 51520 >> 8 = 201.
  const auto mix = [w](int toward, int back) { return (w * toward + (255 - w) * back) >> 8; };
  return QColor(mix(c.red(), b.red()), mix(c.green(), b.green()), mix(c.blue(), b.blue()));
}

}  // namespace sonvera::ui
