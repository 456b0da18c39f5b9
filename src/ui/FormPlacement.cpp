/*
 * Restores and stores a window's bounds through the registry. Loading reads the stored placement,
 * lets TPlacementChange decide which parts fit the virtual desktop, and applies only those parts
 * to the current geometry. It then centres a window that touches no screen on the primary screen,
 * and finally fits the window inside the work area of the screen its centre lies on. Saving writes
 * the geometry as left, top, right and bottom, marking a maximized window through its Top.
 */
#include "ui/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "persist/TWindowPlacement.h"

namespace sonvera::ui {

void LoadFormPlacement(QWidget& form, platform::TRegistry& registry, std::string_view keyName,
                       std::string_view valueName, bool maximizeWhenNone) {
  const std::optional<TWindowPlacement> stored =
      TWindowPlacement::Read(registry, keyName, valueName);
  if (!stored) {
    if (maximizeWhenNone) form.setWindowState(form.windowState() | Qt::WindowMaximized);
    return;
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  // Without a primary screen a 1920 by 1080 desktop at the origin is assumed, so the placement can
  // still be judged.
  const QRect desktop = primary != nullptr ? primary->virtualGeometry() : QRect(0, 0, 1920, 1080);
  const TPlacementChange change = TPlacementChange::For(*stored, desktop.left(), desktop.top(),
                                                        desktop.width(), desktop.height());
  if (change.Maximize) {
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    return;
  }
  QRect bounds = form.geometry();
  if (change.Left) bounds.moveLeft(*change.Left);
  if (change.Top) bounds.moveTop(*change.Top);
  // Stored sizes never go below the window's minimum size.
  if (change.Width) bounds.setWidth(std::max(*change.Width, form.minimumWidth()));
  if (change.Height) bounds.setHeight(std::max(*change.Height, form.minimumHeight()));
  const QList<QScreen*> screens = QGuiApplication::screens();
  const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](const QScreen* s) {
    return s->geometry().intersects(bounds);
  });
  // Example: 800x600 bounds stored left of every screen keep their size, when the work area is
  // larger, and are centred on that work area.
  if (!onScreen && primary != nullptr) {
    const QRect work = primary->availableGeometry();
    bounds.setSize(bounds.size().boundedTo(work.size()));
    bounds.moveCenter(work.center());
  }
  // Kept at another scale or on a larger screen: never past the edges of the one it is on now.
  if (const QScreen* on = QGuiApplication::screenAt(bounds.center()); on != nullptr) {
    const QRect work = on->availableGeometry();
    bounds.setSize(bounds.size().boundedTo(work.size()));
    // The upper end of the clamp is the last left that still shows the whole width: a work area of
    // 0 to 1919 with a width of 800 allows lefts up to 1120.
    bounds.moveLeft(std::clamp(bounds.left(), work.left(), work.right() + 1 - bounds.width()));
    bounds.moveTop(std::clamp(bounds.top(), work.top(), work.bottom() + 1 - bounds.height()));
  }
  form.setGeometry(bounds);
}

void SaveFormPlacement(const QWidget& form, platform::TRegistry& registry, std::string_view keyName,
                       std::string_view valueName) {
  const QRect g = form.geometry();
  // Right and bottom are stored one past the last pixel (left plus width), unlike QRect's right().
  TWindowPlacement placement{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  // Only Top is replaced; left, right and bottom stay those of the current geometry.
  if (form.isMaximized()) placement.Top = TWindowPlacement::kMaximizedTop;
  placement.Write(registry, keyName, valueName);
}

}  // namespace sonvera::ui
