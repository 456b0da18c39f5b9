/*
 * Packs a broken-down local time into the 32-bit DOS stamp and unpacks it again. The two
 * local-time helpers go through localtime_r and then PackDosDateTime, so a moment outside the
 * packable years also gives -1.
 */
#include "base/DosDateTime.h"

namespace sonvera {

int32_t PackDosDateTime(const std::tm& t) {
  const int year = t.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  // Seconds are halved, so 37 s packs as 18 and unpacks as 36; a leap second of 60 is clamped to
  // 59 first.
  const uint32_t packed = uint32_t(year - 1980) << 25 | uint32_t(t.tm_mon + 1) << 21 |
                          uint32_t(t.tm_mday) << 16 | uint32_t(t.tm_hour) << 11 |
                          uint32_t(t.tm_min) << 5 | uint32_t(t.tm_sec > 59 ? 59 : t.tm_sec) / 2;
  return static_cast<int32_t>(packed);
}

std::optional<TDosFields> UnpackDosDateTime(int32_t packed) {
  if (packed < 0) return std::nullopt;
  const auto v = uint32_t(packed);
  // Each field is masked to its width; the year field takes the top seven bits.
  const TDosFields f{int(1980 + (v >> 25)), int((v >> 21) & 15), int((v >> 16) & 31),
                     int((v >> 11) & 31),   int((v >> 5) & 63),  int((v & 31) * 2)};
  if (f.Month < 1 || f.Month > 12 || f.Day < 1 || f.Hour > 23 || f.Minute > 59 || f.Second > 59)
    return std::nullopt;
  return f;
}

int32_t DosDateTimeFromTime(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return -1;
  return PackDosDateTime(local);
}

int32_t TodayPackedDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return -1;
  // Only the time of day is zeroed; the date fields keep today's values.
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  return PackDosDateTime(local);
}

}  // namespace sonvera
