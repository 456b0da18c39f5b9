#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sonvera {

namespace platform {
class TRegistry;
}

// Where a window was when it closed, kept under the settings root + the window's name, as the
// value named after the window.
//
// Stored form: REG_BINARY of 16 bytes, four signed 32-bit little-endian integers Left, Top,
// Right, Bottom of the window's bounds; Top = -999 marks a maximized window.
struct TWindowPlacement {
  static constexpr size_t kSize = 16;
  static constexpr int32_t kMaximizedTop = -999;

  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

  bool Maximized() const { return Top == kMaximizedTop; }
  void EncodeTo(uint8_t* out) const;
  static TWindowPlacement DecodeFrom(const uint8_t* in);

  // The stored placement of a window (key and value named windowName); nullopt when the key
  // or a 16-byte value is missing.
  static std::optional<TWindowPlacement> Read(platform::TRegistry& registry,
                                              std::string_view windowName) {
    return Read(registry, windowName, windowName);
  }
  void Write(platform::TRegistry& registry, std::string_view windowName) const {
    Write(registry, windowName, windowName);
  }
  // A window whose key (below the settings root) is named apart from its value.
  static std::optional<TWindowPlacement> Read(platform::TRegistry& registry,
                                              std::string_view keyName, std::string_view valueName);
  void Write(platform::TRegistry& registry, std::string_view keyName,
             std::string_view valueName) const;
};

// What restoring a placement changes on a desktop of the given bounds: a maximized window is
// maximized; otherwise each part is taken only where it keeps the window reachable (left and top
// less than 10 pixels short of the desktop's width and height, right and bottom past the
// desktop's left and top). Empty fields stay as designed.
struct TPlacementChange {
  bool Maximize = false;
  std::optional<int32_t> Left, Top, Width, Height;

  static TPlacementChange For(const TWindowPlacement& placement, int32_t desktopLeft,
                              int32_t desktopTop, int32_t desktopWidth, int32_t desktopHeight);
};

}  // namespace sonvera
