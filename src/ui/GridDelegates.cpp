/*
 * Paints two columns of the duplicate grid. The similarity delegate fills a cell with its
 * background, then draws a bar whose width and colour follow the percentage the model gives
 * through its percent role. The file name delegate draws, in one cell, the row's number
 * right-aligned in a box wide enough for the largest row number, the file's icon and its elided
 * name. These sit over a band colour that selection, the sorted column and a user check replace,
 * darken or tint, and sizeHint uses the same layout. Icons come from the platform per lowercase
 * extension and are cached, with a theme icon and then a drawn note as fallbacks.
 */
#include "ui/GridDelegates.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include "results/ResultColumns.h"
#include "ui/TDupGridModel.h"

namespace sonvera::ui {

const QColor TSimilarityDelegate::kHigh(0, 128, 0);
const QColor TSimilarityDelegate::kMiddle(255, 128, 64);
const QColor TSimilarityDelegate::kLow(255, 0, 0);

TSimilarityDelegate::TSimilarityDelegate(QObject* parent)
    : QStyledItemDelegate(parent), font_("Verdana") {
  font_.setPointSize(6);
}

QColor TSimilarityDelegate::BarColor(int percent, int lowBound) {
  // The high bound is tested first, so it wins wherever the two bounds overlap; below it, any
  // percent at or under lowBound is low and the rest are middle.
  if (percent >= kHighBound) return kHigh;
  if (percent <= lowBound) return kLow;
  return kMiddle;
}

void TSimilarityDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  painter->save();
  const bool selected = option.state & QStyle::State_Selected;
  painter->fillRect(option.rect, selected ? option.palette.highlight()
                                          : index.data(Qt::BackgroundRole).value<QColor>());
  // Percentages outside 0 to 100 are clamped so the bar never leaves the cell.
  const int percent = std::clamp(index.data(TDupGridModel::kPercentRole).toInt(), 0, 100);
  const QRect inner = option.rect.adjusted(2, 2, -2, -2);
  QRect bar = inner;
  // Example: an inner width of 96 at 37 percent gives a bar 35 pixels wide, by integer division.
  bar.setWidth(inner.width() * percent / 100);
  painter->fillRect(bar, BarColor(percent, lowBound_));
  painter->setFont(font_);
  painter->setPen(Qt::white);
  painter->drawText(bar.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    QString::number(percent) + "%");
  painter->restore();
}

TFileNameDelegate::TFileNameDelegate(QTableView& view, std::function<size_t()> recordCount,
                                     std::function<bool()> tintUserChecked, QObject* parent)
    : QStyledItemDelegate(parent),
      view_(view),
      recordCount_(std::move(recordCount)),
      tintUserChecked_(std::move(tintUserChecked)) {}

int TFileNameDelegate::NumberBoxWidth(const QFontMetrics& metrics, size_t recordCount) {
  // One zero's width per decimal digit of the record count, plus 2: 1234 records give the width of
  // "0000" plus 2.
  const int digits = int(std::to_string(recordCount).size());
  return metrics.horizontalAdvance(QString(digits, '0')) + 2;
}

QIcon TFileNameDelegate::NoteIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 110, 170);
  painter.setPen(QPen(ink, 1.6));
  painter.drawLine(QPointF(6.5, 12), QPointF(6.5, 2.5));
  painter.drawLine(QPointF(12.5, 10.5), QPointF(12.5, 1.5));
  painter.drawLine(QPointF(6.5, 2.5), QPointF(12.5, 1.5));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawEllipse(QPointF(4.5, 12.5), 2.4, 2.0);
  painter.drawEllipse(QPointF(10.5, 11), 2.4, 2.0);
  return QIcon(pixmap);
}

QIcon TFileNameDelegate::IconFor(const QString& fileName) const {
  const QString extension = QFileInfo(fileName).suffix().toLower();
  // Icons are keyed by lowercase extension, so every file without an extension shares the empty
  // key.
  if (const auto found = icons_.constFind(extension); found != icons_.constEnd()) return *found;
  static const QFileIconProvider provider;
  QIcon icon = provider.icon(QFileInfo(fileName));
  if (icon.isNull()) icon = QIcon::fromTheme("audio-x-generic");
  if (icon.isNull()) icon = NoteIcon();  // outside a desktop session there is no icon theme
  if (!icon.isNull()) icons_.insert(extension, icon);  // none: asked again next time
  return icon;
}

void TFileNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  painter->save();
  const bool selected = option.state & QStyle::State_Selected;
  QColor back = index.data(TDupGridModel::kBandColorRole).value<QColor>();
  QColor text = Qt::black;
  if (selected) {
    const bool focused = view_.hasFocus();
    back =
        option.palette.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    text = option.palette.color(focused ? QPalette::Active : QPalette::Inactive,
                                QPalette::HighlightedText);
  }
  // The sorted column is darkened by 15 on Blend's scale, after any selection colour is chosen, so
  // it shows on selected rows too.
  if (view_.horizontalHeader()->isSortIndicatorShown() &&
      view_.horizontalHeader()->sortIndicatorSection() == index.column())
    back = TDupGridModel::Blend(back, Qt::black, 15);
  if (tintUserChecked_() && index.data(TDupGridModel::kCheckStateRole).toInt() == 2)
    back = TDupGridModel::Blend(back, QColor(0, 128, 0), 25);
  const QRect r = option.rect;
  painter->fillRect(r, back);

  QFont font = option.font;
  if (const QVariant f = index.data(Qt::FontRole); f.isValid()) font = f.value<QFont>();
  painter->setFont(font);
  const QFontMetrics metrics(font);
  // The box width is worked out again on each paint from the current record count, so every row
  // shares one width.
  const int box = NumberBoxWidth(metrics, recordCount_());
  painter->setPen(text);
  const int textTop = r.top() + (r.height() - metrics.height()) / 2;
  painter->drawText(QRect(r.left(), textTop, box - 1, metrics.height()),
                    Qt::AlignRight | Qt::AlignVCenter, QString::number(index.row() + 1));
  const QString name = index.data(Qt::DisplayRole).toString();
  const QIcon icon = IconFor(name);
  const int iconTop = r.top() + std::max(1, (r.height() - 16) / 2);
  if (!icon.isNull())
    icon.paint(painter, QRect(r.left() + box + 1, iconTop, 16, 16), Qt::AlignCenter,
               selected ? QIcon::Selected : QIcon::Normal);
  // The name starts 18 pixels after the box, leaving 1 pixel on each side of the 16-pixel icon,
  // whether or not an icon was drawn.
  const QRect nameRect(r.left() + box + 18, r.top(), r.width() - box - 18, r.height());
  painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    metrics.elidedText(name, Qt::ElideRight, nameRect.width()));
  painter->restore();
}

QSize TFileNameDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const QFontMetrics metrics(option.font);
  const QString name = index.data(Qt::DisplayRole).toString();
  // The width is the box, the icon's 18 pixels, the whole name and 6 pixels to spare; the height
  // is at least 18 so the 16-pixel icon fits.
  return {NumberBoxWidth(metrics, recordCount_()) + 18 + metrics.horizontalAdvance(name) + 6,
          std::max(18, metrics.height() + 4)};
}

}  // namespace sonvera::ui
