#include "base/ByteSize.h"

#include <cmath>
#include <cstdio>

namespace sonvera {

std::string FormatByteSize(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes < 0 ? 0 : bytes) + " bytes";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = double(bytes) / 1024.0;
  size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  // Three significant digits, cut (not rounded) so that a size never reads larger than it is.
  const int decimals = value < 10.0 ? 2 : value < 100.0 ? 1 : 0;
  const double scale = std::pow(10.0, decimals);
  const double cut = std::floor(value * scale + 1e-9) / scale;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, cut, kUnits[unit]);
  return text;
}

}  // namespace sonvera
