#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace sonvera::ui {

// The window's presence on the desktop beside the window itself: the notification-area icon
// (its menu, the balloon when the window hides there, the turning frames and the "% done" hint
// during a scan) and the progress on the dock or taskbar entry.
class TTray : public QObject {
  Q_OBJECT

 public:
  // startStop and pause: the window's actions, shown in the icon's menu.
  TTray(QWidget& window, QAction& startStop, QAction& pause);

  // Whether the desktop has a notification area (without one the window minimizes as usual).
  static bool Available();
  // Hides the window in the notification area and says so in a balloon; false without one.
  // maximized: the window was maximized, and comes back so.
  bool HideWindow(bool maximized = false);
  // Shows the window again and hides the icon.
  void Restore();

  void ScanStarted();
  void SetPaused(bool paused);
  // percent: how far the scan is (-1: no figure yet).
  void Progress(int percent);
  void ScanEnded();

  QSystemTrayIcon& Icon() { return *icon_; }
  QMenu& Menu() { return *menu_; }
  bool Turning() const;

 signals:
  // "Exit" in the icon's menu: the window is restored, then asked to close.
  void ExitRequested();

 private:
  bool restoreMaximized_ = false;  // the window was maximized when it went to the tray
  void NextFrame();

  QWidget& window_;
  QSystemTrayIcon* icon_;
  QMenu* menu_;
  QTimer* frames_;
  QIcon still_;
  std::vector<QIcon> turning_;
  size_t frame_ = 0;
  bool scanning_ = false;
};

}  // namespace sonvera::ui
