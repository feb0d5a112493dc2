// A spin flag for sink code entered from the timer thread and from the main flow.
#pragma once
#include <atomic>
#include <ctime>
#include <sched.h>

inline void spinLock(std::atomic_flag& flag) {
  //holders keep it for a few µs; after a short spin give the CPU away, in case the holder was
  //preempted by a real-time thread on its own core
  for (int spins = 0; flag.test_and_set(std::memory_order_acquire); ++spins) {
    if (spins < 200) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else if (spins < 400) {
      sched_yield();
    } else {
      timespec pause{0, 20000};
      nanosleep(&pause, nullptr);
    }
  }
}
inline void spinUnlock(std::atomic_flag& flag) { flag.clear(std::memory_order_release); }
