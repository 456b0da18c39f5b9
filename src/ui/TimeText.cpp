/*
 * Joins a prefix and DurationText for the seconds, with negative seconds treated as 0.
 */
#include "ui/TimeText.h"

#include <algorithm>

#include "results/ResultColumns.h"

namespace sonvera::ui {

QString TimeText(const QString& prefix, int seconds) {
  return prefix + " " + QString::fromStdString(DurationText(uint32_t(std::max(seconds, 0))));
}

}  // namespace sonvera::ui
