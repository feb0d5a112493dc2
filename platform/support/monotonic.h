// CLOCK_MONOTONIC in nanoseconds: deadlines, lateness, pacing. From the vDSO, no system call,
// and safe on every thread, the timer's included.
#pragma once
#include <cstdint>
#include <ctime>

inline uint64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}
