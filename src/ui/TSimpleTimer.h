#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace sonvera::ui {

// A light-weight timer on the window thread with the classic semantics: an interval of 0 never
// starts, and enabling a timer that runs restarts it (its next tick comes one full interval
// later). Ticks never come early.
class TSimpleTimer : public QObject {
  Q_OBJECT

 public:
  using TCallback = std::function<void(TSimpleTimer&)>;

  TSimpleTimer(uint32_t intervalMs, TCallback callback, QObject* parent = nullptr);

  uint32_t Interval() const { return interval_; }
  bool Enabled() const { return timer_.isActive(); }
  // Starts (or restarts) the timer; false when the interval is 0. Disabling always succeeds.
  bool SetEnabled(bool enabled);

 private:
  QTimer timer_;
  uint32_t interval_;
  TCallback callback_;
};

}  // namespace sonvera::ui
