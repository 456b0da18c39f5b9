/*
 * Keeps a window's bounds as a 16-byte binary registry value and decides which of them can be
 * applied on the current desktop. Read takes the value under the settings root plus the key name
 * and decodes it only when it is exactly 16 bytes; Write encodes the four integers and stores them
 * as binary. For then turns a decoded placement into the changes a caller applies.
 */
#include "persist/TWindowPlacement.h"

#include <string>
#include <vector>

#include "base/ByteCoding.h"
#include "base/ProgramValues.h"
#include "platform/Registry.h"

namespace sonvera {
namespace {

// The key of a window's placement: the settings root + the window's name.
std::string KeyOf(std::string_view windowName) {
  return RegistryRoot() + std::string(windowName);
}

}  // namespace

// Offsets 0, 4, 8 and 12 hold Left, Top, Right and Bottom; DecodeFrom reads them in the same
// order, so the two must change together.
void TWindowPlacement::EncodeTo(uint8_t* out) const {
  PutLE(out, Left);
  PutLE(out + 4, Top);
  PutLE(out + 8, Right);
  PutLE(out + 12, Bottom);
}

TWindowPlacement TWindowPlacement::DecodeFrom(const uint8_t* in) {
  return {GetLE<int32_t>(in), GetLE<int32_t>(in + 4), GetLE<int32_t>(in + 8),
          GetLE<int32_t>(in + 12)};
}

std::optional<TWindowPlacement> TWindowPlacement::Read(platform::TRegistry& registry,
                                                       std::string_view keyName,
                                                       std::string_view valueName) {
  const auto value = registry.Read(KeyOf(keyName), valueName);
  // A value of any other length gives nullopt rather than a partial decode.
  if (!value || value->Data.size() != kSize) return std::nullopt;
  return DecodeFrom(value->Data.data());
}

void TWindowPlacement::Write(platform::TRegistry& registry, std::string_view keyName,
                             std::string_view valueName) const {
  std::vector<uint8_t> bytes(kSize);
  EncodeTo(bytes.data());
  registry.Write(KeyOf(keyName), valueName, platform::TRegValue::Binary(std::move(bytes)));
}

TPlacementChange TPlacementChange::For(const TWindowPlacement& p, int32_t desktopLeft,
                                       int32_t desktopTop, int32_t desktopWidth,
                                       int32_t desktopHeight) {
  TPlacementChange change;
  // A maximized record's Top is only the marker, so its other bounds are not applied.
  if (p.Maximized()) {
    change.Maximize = true;
    return change;
  }
  // In 64 bits: a damaged record may hold any numbers.
  if (int64_t(p.Left) + 10 < desktopWidth) change.Left = p.Left;
  if (int64_t(p.Top) + 10 < desktopHeight) change.Top = p.Top;
  // For example, Left 100 and Right 900 give a width of 800; with desktopLeft 0, a Right of -50
  // leaves the width as designed.
  if (p.Right > desktopLeft) change.Width = int32_t(int64_t(p.Right) - p.Left);
  if (p.Bottom > desktopTop) change.Height = int32_t(int64_t(p.Bottom) - p.Top);
  return change;
}

}  // namespace sonvera
