/*
 * Maps a 0 to 6 priority index to a nice value for the calling thread, adding SCHED_IDLE for index
 * 0.
 */
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sonvera::platform {

void SetCurrentThreadPriority(int index) {
  static constexpr int kNice[] = {19, 15, 5, 0, -5, -10, -15};
  if (index < 0 || index > 6) return;
  // setpriority is given the kernel thread id, not the process id, so only the calling thread
  // changes.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  if (index == 0) {
    sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
  }
  ::setpriority(PRIO_PROCESS, tid, kNice[index]);  // per thread on Linux; refused = unchanged
}

}  // namespace sonvera::platform
