#pragma once

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

#include <functional>

class QTableView;

namespace sonvera::ui {

// The similarity cell: a bar as long as the percentage, green at or above the high bound, red at
// or below the low bound, orange between, with the value in small white type.
class TSimilarityDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kHighBound = 80;
  static const QColor kHigh, kMiddle, kLow;

  explicit TSimilarityDelegate(QObject* parent = nullptr);
  void SetLowBound(int bound) { lowBound_ = bound; }
  int LowBound() const { return lowBound_; }
  static QColor BarColor(int percent, int lowBound);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  int lowBound_ = 65;
  QFont font_;
};

// The file name cell: the row's number in a box as wide as the largest number, the file type's
// icon, and the name.
class TFileNameDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // recordCount: the number of records of the results (it decides the number box's width).
  TFileNameDelegate(QTableView& view, std::function<size_t()> recordCount,
                    std::function<bool()> tintUserChecked, QObject* parent = nullptr);

  // The number box's width for the font: as many "0" as the record count has digits, plus 2.
  static int NumberBoxWidth(const QFontMetrics& metrics, size_t recordCount);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QIcon IconFor(const QString& fileName) const;
  // A music note of our own, for a desktop without an icon theme.
  static QIcon NoteIcon();

  QTableView& view_;
  std::function<size_t()> recordCount_;
  std::function<bool()> tintUserChecked_;
  mutable QHash<QString, QIcon> icons_;  // by lower-case extension, fetched once
};

}  // namespace sonvera::ui
