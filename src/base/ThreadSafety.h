#pragma once

// Which mutex guards which data, said so that clang's -Wthread-safety checks it at compile time
// (other compilers ignore it): GUARDED_BY on a field, REQUIRES on a function that needs the lock
// held, TMutex and TMutexLock instead of std::mutex and std::lock_guard where data is guarded.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define SONVERA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define SONVERA_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) SONVERA_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY SONVERA_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) SONVERA_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) SONVERA_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) SONVERA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) SONVERA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SONVERA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) SONVERA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS SONVERA_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace sonvera {

class TCondition;

// A mutex the analysis knows.
class CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class TCondition;
  std::mutex mutex_;
};

// Holds a TMutex for its scope.
class SCOPED_CAPABILITY TMutexLock {
 public:
  explicit TMutexLock(TMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~TMutexLock() RELEASE() { mutex_.unlock(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

 private:
  TMutex& mutex_;
};

// A condition variable waited on with a TMutex the caller holds (released while it waits).
class TCondition {
 public:
  void Wait(TMutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();  // still held, as the caller expects
  }
  template <class TRep, class TPeriod>
  void WaitFor(TMutex& mutex, const std::chrono::duration<TRep, TPeriod>& time) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    changed_.wait_for(lock, time);
    lock.release();
  }
  void NotifyOne() { changed_.notify_one(); }
  void NotifyAll() { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace sonvera
