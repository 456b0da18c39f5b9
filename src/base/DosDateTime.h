#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace sonvera {

// The 32-bit DOS date-time: bits 25-31 year - 1980, 21-24 month, 16-20 day, 11-15 hour,
// 5-10 minute, 0-4 seconds / 2. Years outside 1980..2107 cannot be packed: -1.
int32_t PackDosDateTime(const std::tm& local);

// The fields of a stamp: year, month 1-12, day 1-31, hour, minute, second. Negative stamps (-1:
// unreadable) and stamps whose fields are out of those ranges (a month 0, hour 25) have none; the
// day is not checked against the month's length.
struct TDosFields {
  int Year, Month, Day, Hour, Minute, Second;
};
std::optional<TDosFields> UnpackDosDateTime(int32_t packed);

// The DOS stamp of a moment in local time; -1 when it cannot be packed.
int32_t DosDateTimeFromTime(std::time_t when);

// Today at 00:00, local time, packed.
int32_t TodayPackedDate();

}  // namespace sonvera
