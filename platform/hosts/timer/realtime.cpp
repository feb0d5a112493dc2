#include "platform/hosts/timer/realtime.h"
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
bool canLockWithoutLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return data[CAP_IPC_LOCK / 32].effective & (1u << (CAP_IPC_LOCK % 32));
}
}  // namespace

RealtimeMode makeThisThreadRealtime(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return RealtimeMode::fifo;
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  //wake-ups as close to the deadline as the kernel allows
  return RealtimeMode::timerSlack;
}

bool lockProcessMemory() {
  //with a memory-lock limit, MCL_FUTURE would make later allocations fail once it is reached
  if (!canLockWithoutLimit()) return false;
  return mlockall(MCL_CURRENT | MCL_FUTURE) == 0;
}

const char* realtimeModeName(RealtimeMode mode) { return mode == RealtimeMode::fifo ? "fifo" : "timerslack"; }
