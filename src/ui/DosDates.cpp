/*
 * Converts packed DOS date-times to Qt date-times and back through the shared pack and unpack
 * helpers.
 */
#include "ui/DosDates.h"

#include <optional>

#include "base/DosDateTime.h"

namespace sonvera::ui {

QDateTime FromDosDateTime(int32_t packed) {
  const std::optional<TDosFields> f = UnpackDosDateTime(packed);
  if (!f) return {};
  const QDate date(f->Year, f->Month, f->Day);
  const QTime time(f->Hour, f->Minute, f->Second);
  // Fields that unpack but name no real day or time, such as 31 February, give an invalid
  // date-time rather than a rolled-over one.
  if (!date.isValid() || !time.isValid()) return {};
  return QDateTime(date, time);
}

int32_t ToDosDateTime(const QDateTime& when) {
  if (!when.isValid()) return -1;
  std::tm local{};
  local.tm_year = when.date().year() - 1900;
  local.tm_mon = when.date().month() - 1;
  local.tm_mday = when.date().day();
  local.tm_hour = when.time().hour();
  local.tm_min = when.time().minute();
  local.tm_sec = when.time().second();
  return PackDosDateTime(local);
}

}  // namespace sonvera::ui
