/*
 * Turns a spectrogram's levels into an RGB image, one pixel per cell, coloured on a 120 dB scale.
 * It paints that image beside a kHz axis, under a title fitted to the width. Without an image it
 * paints the text instead. ShowText and ShowPicture switch between these two states, and each
 * clears the other's data. The quality's bandwidth, when measured and clearly below the Nyquist
 * frequency, is drawn as a dashed line, red for suspect verdicts.
 */
#include "ui/TSpectrogramView.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "fingerprint/TSpectrogram.h"

namespace sonvera::ui {
namespace {

constexpr float kRangeDb = 120;  // the colour scale: 0 dB down to -120 dB

// Black through blue, magenta and orange to pale yellow, as level rises.
QRgb ColourOf(float db) {
  // Maps the level to 0..1: 0 dB gives 1, -60 dB gives 0.5, and -120 dB or less gives 0.
  const float t = std::clamp(1.0f + db / kRangeDb, 0.0f, 1.0f);
  struct TStop {
    float At;
    int R, G, B;
  };
  static constexpr TStop kStops[] = {{0.0f, 0, 0, 0},
                                     {0.35f, 20, 10, 110},
                                     {0.6f, 150, 30, 140},
                                     {0.8f, 240, 120, 40},
                                     {1.0f, 255, 250, 200}};
  // Interpolates linearly between the two stops around t. For example, t = 0.5 lies between 0.35
  // and 0.6, so f = 0.6, giving RGB (98, 22, 128).
  for (size_t i = 1; i < std::size(kStops); ++i)
    if (t <= kStops[i].At) {
      const TStop& a = kStops[i - 1];
      const TStop& b = kStops[i];
      const float f = (t - a.At) / (b.At - a.At);
      return qRgb(int(a.R + f * float(b.R - a.R)), int(a.G + f * float(b.G - a.G)),
                  int(a.B + f * float(b.B - a.B)));
    }
  return qRgb(255, 250, 200);
}

}  // namespace

TSpectrogramView::TSpectrogramView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Emptying image_ makes paintEvent take the text branch.
void TSpectrogramView::ShowText(const QString& text) {
  text_ = text;
  name_.clear();
  detail_.clear();
  image_ = {};
  setAccessibleDescription(text);
  update();
}

void TSpectrogramView::ShowPicture(const QString& name, const QString& detail,
                                   const TSpectrogram& picture, const TQuality& quality) {
  text_.clear();
  name_ = name;
  detail_ = detail;
  quality_ = quality;
  // The top of the axis, for example 22050 Hz for 44100 Hz audio.
  nyquist_ = picture.SampleRate / 2;
  image_ = QImage(picture.Columns, picture.Rows, QImage::Format_RGB32);
  for (int row = 0; row < picture.Rows; ++row) {
    // Row 0 is written to the bottom scan line, so higher rows appear higher.
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(picture.Rows - 1 - row));
    for (int column = 0; column < picture.Columns; ++column)
      line[column] = ColourOf(picture.At(row, column));
  }
  setAccessibleDescription(Title());
  update();
}

QString TSpectrogramView::Title() const {
  if (name_.isEmpty() && detail_.isEmpty()) return {};
  return detail_.isEmpty() ? name_ : name_ + "  -  " + detail_;
}

int TSpectrogramView::AxisWidth() const {
  return fontMetrics().horizontalAdvance("22 kHz") + 6;
}

QString TSpectrogramView::ShownTitle() const {
  const QFontMetrics metrics = fontMetrics();
  // Keeps at least 1 pixel so that elision never gets a width of 0 or less.
  const int room = std::max(1, width() - 1);
  const QString title = Title();
  if (metrics.horizontalAdvance(title) <= room || detail_.isEmpty())
    return metrics.elidedText(title, Qt::ElideMiddle, room);
  const QString tail = "  -  " + detail_;
  // The name gets what the separator and detail leave. Below about two letters plus an ellipsis,
  // only the detail is shown.
  const int nameRoom = room - metrics.horizontalAdvance(tail);
  // Too narrow for even a few letters of the name: the verdict matters more.
  if (nameRoom < metrics.horizontalAdvance("M...M"))
    return metrics.elidedText(detail_, Qt::ElideRight, room);
  return metrics.elidedText(name_, Qt::ElideMiddle, nameRoom) + tail;
}

void TSpectrogramView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFontMetrics metrics = fontMetrics();
  if (image_.isNull()) {
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text_);
    return;
  }
  // The plot starts right of the labels and below a title band one line high, with at least 1
  // pixel each way.
  const int axis = AxisWidth();
  const int head = metrics.height() + 2;
  const QRect plot(axis, head, std::max(1, width() - axis - 1), std::max(1, height() - head - 1));
  p.setPen(palette().color(QPalette::WindowText));
  // Over the axis too where the title needs it, so the verdict stays whole.
  const QString title = ShownTitle();
  // The title starts at the axis when it fits. Otherwise it moves left, down to x = 0. For
  // example, width 300 and title 280 gives 19.
  const int titleLeft = std::clamp(width() - 1 - metrics.horizontalAdvance(title), 0, axis);
  p.drawText(QRect(titleLeft, 0, width() - titleLeft, head), Qt::AlignLeft | Qt::AlignVCenter,
             title);
  p.drawImage(plot, image_);
  const auto yOf = [&](double hz) {
    // Hz is mapped linearly up from the plot's bottom. nyquist_ is held at 1 or more, so the
    // division never uses 0.
    return plot.bottom() - int(std::lround(hz / std::max(1, nyquist_) * plot.height()));
  };
  // The kHz axis: a tick every 5 kHz (every 10 or 20 at high rates), as space allows.
  const int step = nyquist_ > 50000 ? 20000 : nyquist_ > 25000 ? 10000 : 5000;
  for (int hz = 0; hz <= nyquist_; hz += step) {
    const int y = yOf(hz);
    p.drawLine(plot.left() - 3, y, plot.left(), y);
    const QRect label(0, y - metrics.height() / 2, axis - 5, metrics.height());
    // Omits a label that would reach into the title band. The tick itself is still drawn.
    if (label.top() >= head - metrics.height() / 2)
      p.drawText(label, Qt::AlignRight | Qt::AlignVCenter, QString("%1 kHz").arg(hz / 1000));
  }
  // The cut the analysis found, when the content ends below the top.
  if (quality_.Measured() && quality_.BandwidthHz < uint32_t(0.98 * nyquist_)) {
    const bool suspect = quality_.Verdict == TQualityVerdict::LossyOrigin ||
                         quality_.Verdict == TQualityVerdict::Upsampled;
    const QColor colour = suspect ? QColor(255, 70, 70) : QColor(230, 230, 230);
    const int y = yOf(quality_.BandwidthHz);
    p.setPen(QPen(colour, 1, Qt::DashLine));
    p.drawLine(plot.left(), y, plot.right(), y);
    p.setPen(colour);
    // Above the line, or below it when the line runs along the top.
    const int labelTop = y - metrics.height() - 1 >= plot.top() ? y - metrics.height() - 1 : y + 2;
    p.drawText(QRect(plot.left() + 4, labelTop, plot.width() - 8, metrics.height()),
               Qt::AlignRight | Qt::AlignBottom,
               QString("cut %1 kHz").arg(quality_.BandwidthHz / 1000.0, 0, 'f', 1));
  }
}

}  // namespace sonvera::ui
