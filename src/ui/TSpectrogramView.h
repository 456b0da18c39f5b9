#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "fingerprint/TQuality.h"

namespace sonvera {
struct TSpectrogram;
}

namespace sonvera::ui {

// One file's spectrogram: time left to right over its first 30 s of sound, frequency upwards
// on a kHz axis, the level in colour; the cut the quality analysis found is marked. Shows a
// line of text instead while there is no picture (none chosen, being read, or unreadable).
class TSpectrogramView : public QWidget {
  Q_OBJECT

 public:
  explicit TSpectrogramView(QWidget* parent = nullptr);

  void ShowText(const QString& text);
  // The title is the file's name and what was found of it (the quality text).
  void ShowPicture(const QString& name, const QString& detail, const TSpectrogram& picture,
                   const TQuality& quality);
  // "name  -  detail"; empty without a picture.
  QString Title() const;
  const QString& Detail() const { return detail_; }
  // The title as it fits above the picture: the name shortened first, the detail whole as
  // long as it fits on its own.
  QString ShownTitle() const;
  const QString& Text() const { return text_; }
  bool HasPicture() const { return !image_.isNull(); }
  QSize minimumSizeHint() const override { return {240, 90}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int AxisWidth() const;  // the kHz labels left of the picture

  QString text_, name_, detail_;
  QImage image_;
  int nyquist_ = 0;
  TQuality quality_;
};

}  // namespace sonvera::ui
