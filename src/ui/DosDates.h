#pragma once

#include <QDateTime>

#include <cstdint>

namespace sonvera::ui {

// A DOS date-time (local time) as a date-time and back; invalid / -1 where there is none.
QDateTime FromDosDateTime(int32_t packed);
int32_t ToDosDateTime(const QDateTime& when);

}  // namespace sonvera::ui
