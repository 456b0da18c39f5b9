#pragma once

#include <string_view>

class QWidget;

namespace sonvera::platform {
class TRegistry;
}

namespace sonvera::ui {

// Restores a window's stored placement (key keyName below the settings root, value valueName).
// Without a stored placement the main window opens maximized and any other window keeps its
// designed place. Parts of a placement that would put the window out of reach of the desktop are
// not taken, and a window that ends up on no screen is centred on the primary screen.
void LoadFormPlacement(QWidget& form, platform::TRegistry& registry, std::string_view keyName,
                       std::string_view valueName, bool maximizeWhenNone);
// Stores the window's bounds (the normal bounds of a maximized window are not kept: Top -999).
void SaveFormPlacement(const QWidget& form, platform::TRegistry& registry, std::string_view keyName,
                       std::string_view valueName);

}  // namespace sonvera::ui
