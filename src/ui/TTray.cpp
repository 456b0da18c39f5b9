/*
 * Owns the notification-area icon and its menu, and reports scan progress through the icon and the
 * platform taskbar. HideWindow shows the icon and hides the window, and Restore reverses this.
 * ScanStarted, SetPaused, Progress and ScanEnded drive the animation, tooltip and taskbar bar. A
 * 150 ms timer steps through eight pre-drawn frames while a scan runs and is not paused. ScanEnded
 * puts back the still icon, and restores a window left hidden.
 */
#include "ui/TTray.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "base/ProgramValues.h"
#include "ui/PlatformTools.h"
#include "ui/WindowParts.h"

namespace sonvera::ui {
namespace {

// The frames of the turning icon: the program's icon with an arc that goes round.
std::vector<QIcon> TurningFrames(const QIcon& base) {
  constexpr int kFrames = 8, kSide = 32;
  std::vector<QIcon> frames;
  for (int i = 0; i < kFrames; ++i) {
    QPixmap frame = base.pixmap(kSide, kSide);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 120, 215), 3));
    // Angles are in 1/16 degree. Each frame starts the quarter-circle arc 45° further clockwise.
    painter.drawArc(QRect(2, 2, kSide - 4, kSide - 4), -i * 360 * 16 / kFrames, 90 * 16);
    frames.emplace_back(frame);
  }
  return frames;
}

}  // namespace

TTray::TTray(QWidget& window, QAction& startStop, QAction& pause)
    : QObject(&window), window_(window) {
  // Falls back to the start icon when the window has no icon of its own.
  still_ = window.windowIcon().isNull() ? StartIcon() : window.windowIcon();
  turning_ = TurningFrames(still_);
  icon_ = new QSystemTrayIcon(still_, this);
  icon_->setToolTip(QString::fromStdString(AppTitle()));
  menu_ = new QMenu(&window);
  menu_->setObjectName("TrayPopupMenu");
  menu_->addAction(&startStop);
  menu_->addAction(&pause);
  menu_->addSeparator();
  menu_->addAction("Restore", this, &TTray::Restore);
  menu_->addSeparator();
  menu_->addAction("Exit", this, [this] {
    Restore();
    emit ExitRequested();
  });
  icon_->setContextMenu(menu_);
  // A single or double click on the icon restores the window.
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::DoubleClick || why == QSystemTrayIcon::Trigger) Restore();
  });
  frames_ = new QTimer(this);
  // Eight frames at 150 ms make one full turn every 1.2 s.
  frames_->setInterval(150);
  connect(frames_, &QTimer::timeout, this, &TTray::NextFrame);
}

bool TTray::Available() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTray::HideWindow(bool maximized) {
  // Recorded even when there is no tray, so a later Restore still uses it.
  restoreMaximized_ = maximized;
  if (!Available()) return false;
  icon_->show();
  window_.hide();
  const QString name = QString::fromStdString(ProductName());
  icon_->showMessage(
      name, name + " is still running\r\nClick on its icon in the system tray to restore.");
  return true;
}

void TTray::Restore() {
  // Back as it was: a maximized window comes back maximized.
  if (restoreMaximized_)
    window_.showMaximized();
  else
    window_.showNormal();
  window_.raise();
  window_.activateWindow();
  icon_->hide();
}

void TTray::ScanStarted() {
  scanning_ = true;
  frames_->start();
  PlatformTools().TaskbarProgress(true, 0);
}

// Resuming starts the animation again only while a scan is running.
void TTray::SetPaused(bool paused) {
  if (paused || !scanning_)
    frames_->stop();
  else
    frames_->start();
}

void TTray::Progress(int percent) {
  if (percent < 0) return;
  icon_->setToolTip(QString("%1% done").arg(percent));
  // Taskbar progress takes a fraction, so 45% is passed as 0.45.
  PlatformTools().TaskbarProgress(true, percent / 100.0);
}

void TTray::ScanEnded() {
  scanning_ = false;
  frames_->stop();
  icon_->setIcon(still_);
  icon_->setToolTip(QString::fromStdString(ProductName()));
  PlatformTools().TaskbarProgress(false, 0);
  // A window hidden in the tray comes back when the scan ends.
  if (window_.isHidden()) Restore();
}

bool TTray::Turning() const {
  return frames_->isActive();
}

void TTray::NextFrame() {
  // Wraps back to the first frame after the last of the eight.
  frame_ = (frame_ + 1) % turning_.size();
  icon_->setIcon(turning_[frame_]);
}

}  // namespace sonvera::ui
