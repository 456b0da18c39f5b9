#pragma once

#include <QString>

namespace sonvera::ui {

// "Total Time: 3:05" / "Position: 0:07" for a number of seconds.
QString TimeText(const QString& prefix, int seconds);

}  // namespace sonvera::ui
