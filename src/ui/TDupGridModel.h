#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <functional>

#include "results/TResultList.h"

namespace sonvera {
class TDFinder;
class TSettings;
}  // namespace sonvera

namespace sonvera::ui {

// The results grid's model: rows are the handles of a TResultList into the finder's groups, and
// every cell (text, alignment, colours, font, check box) is worked out when the view asks.
class TDupGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // A row's check state (0, 1 auto, 2 the user's) and its similarity percent.
  static constexpr int kCheckStateRole = Qt::UserRole;
  static constexpr int kPercentRole = Qt::UserRole + 1;
  static constexpr int kBandColorRole = Qt::UserRole + 2;

  static const QColor kBand0, kBand1;

  TDupGridModel(TDFinder& finder, const TSettings& settings, QObject* parent = nullptr);

  TResultList& Results() { return results_; }
  const TResultList& Results() const { return results_; }

  // Refills the rows from the groups (beforeGroup: the auto check of each group).
  void Fill(TCompareMethod method, const std::function<void(TDGroup&)>& beforeGroup = {});
  void Clear();
  // Sorts the rows on their own, or (group order kept) the finder's groups, then refills.
  void SortBy(int column, Qt::SortOrder order, bool preserveGroups);
  // Removes the groups left with one file when the setting asks for it.
  void PruneSingleFileGroups(bool enabled);
  // Takes files or whole groups out of the results (see TResultList).
  size_t RemoveRecords(const std::unordered_set<const TFileRecord*>& records);
  void RemoveGroups(const std::unordered_set<const TDGroup*>& groups);
  // A record's path changed (renamed on disk).
  void RecordChanged(const TFileRecord* record);
  // The check states changed outside the model (bulk operations).
  void ChecksChanged();

  TFileRecord* RecordAt(int row) const;
  // The number of data() calls so far (the laziness test counts them).
  quint64 DataCalls() const { return dataCalls_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Blends a colour toward another by weight w (0..255), per channel.
  static QColor Blend(const QColor& background, const QColor& toward, int weight);

 signals:
  // The user checked or unchecked a row's box (CheckState 2 or 0).
  void UserChecked();

 private:
  QString DateText(const TResultRow& row) const;
  // Runs a change of the rows inside one reset.
  template <class Change>
  auto Resetting(Change change);

  TDFinder& finder_;
  const TSettings& settings_;
  TResultList results_;
  bool resetting_ = false;
  mutable quint64 dataCalls_ = 0;
};

}  // namespace sonvera::ui
