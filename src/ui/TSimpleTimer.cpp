/*
 * Wraps a precise QTimer that calls the callback on each tick with the timer itself. SetEnabled
 * stops and restarts it, and refuses an interval of 0.
 */
#include "ui/TSimpleTimer.h"

#include <utility>

namespace sonvera::ui {

TSimpleTimer::TSimpleTimer(uint32_t intervalMs, TCallback callback, QObject* parent)
    : QObject(parent), interval_(intervalMs), callback_(std::move(callback)) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (callback_) callback_(*this);
  });
}

bool TSimpleTimer::SetEnabled(bool enabled) {
  if (!enabled) {
    timer_.stop();
    return true;
  }
  if (interval_ == 0) return false;
  timer_.stop();
  timer_.start(int(interval_));
  // Reports whether QTimer actually started with the interval.
  return timer_.isActive();
}

}  // namespace sonvera::ui
