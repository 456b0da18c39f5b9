/*
 * Lists every member of the finder's groups as a flat table of (group, member) handles, which Fill
 * builds. data resolves a handle back into the groups on each request, so cells are read from the
 * finder at that moment. Clear empties the rows inside a reset.
 */
#include "ui/TDupListModel.h"

#include "scan/TDFinder.h"

namespace sonvera::ui {

TDupListModel::TDupListModel(const TDFinder& finder, QObject* parent)
    : QAbstractTableModel(parent), finder_(finder) {}

void TDupListModel::Fill() {
  beginResetModel();
  rows_.clear();
  // Rows run group by group: groups of 2 and 3 members give (0,0),(0,1),(1,0),(1,1),(1,2).
  for (size_t g = 0; g < finder_.GroupList.size(); ++g)
    for (size_t m = 0; m < finder_.GroupList[g]->size(); ++m)
      rows_.push_back({uint32_t(g), uint32_t(m)});
  endResetModel();
}

void TDupListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

int TDupListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int TDupListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colCount;
}

QVariant TDupListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
  if (role == Qt::TextAlignmentRole && index.column() == colGroup)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  // Tooltips give the same text as the cell.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const THandle h = rows_[size_t(index.row())];
  // A handle that no longer fits the groups yields an empty cell rather than a read past the end.
  if (h.Group >= finder_.GroupList.size()) return {};
  const TDGroup& group = *finder_.GroupList[h.Group];
  if (h.Member >= group.size()) return {};
  const TDImage& record = *group[h.Member].Record;
  switch (index.column()) {
    case colFileName:
      return QString::fromStdString(record.FileName);
    case colFolder:
      return QString::fromStdString(record.PlainFolder());
    case colGroup: {
      const auto number = finder_.GroupNumbers.find(&group);
      // A group missing from GroupNumbers shows its 1-based position, so group 0 shows 1.
      return number != finder_.GroupNumbers.end() ? number->second : int(h.Group) + 1;
    }
    default:
      return {};
  }
}

QVariant TDupListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case colFileName:
      return QStringLiteral("File Name");
    case colFolder:
      return QStringLiteral("Folder");
    case colGroup:
      return QStringLiteral("Group");
    default:
      return {};
  }
}

}  // namespace sonvera::ui
