#pragma once

namespace sonvera::platform {

// Sets the calling thread's scheduling priority from the pool's table: 0 idle (SCHED_IDLE),
// 1 lowest (nice 15), 2 below normal (nice 5), 3 normal (0), 4 above normal (-5),
// 5 highest (-10), 6 time-critical (-15); raising priority needs the permission, and without it
// the priority stays as it is.
void SetCurrentThreadPriority(int index);

}  // namespace sonvera::platform
