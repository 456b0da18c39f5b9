#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

namespace sonvera {
class TDFinder;
}

namespace sonvera::ui {

// The results as a table over the finder's groups: a row is a handle (group, member) and every
// cell is worked out from the record when the view asks for it. Columns: file name, folder and
// the group's number.
class TDupListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { colFileName, colFolder, colGroup, colCount };

  explicit TDupListModel(const TDFinder& finder, QObject* parent = nullptr);

  // Rebuilds the rows from the finder's groups (after a scan or a project was opened).
  void Fill();
  void Clear();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  struct THandle {
    uint32_t Group;
    uint32_t Member;
  };
  const TDFinder& finder_;
  std::vector<THandle> rows_;
};

}  // namespace sonvera::ui
