// How the timer thread keeps time: what boot sets from the environment.
#pragma once
#include <cstdint>

enum class TimerSpin { automatic, off, fixed };

struct TimerOptions {
  uint64_t  catchupNs = 1000000;            // overdue ticks within it run at once, beyond it they fold; 0 = never
  TimerSpin spin = TimerSpin::automatic;    // the wait on the clock before each deadline: learnt, none, or fixed
  uint64_t  spinNs = 0;                     //   the fixed margin
  int       cpu = -1;                       // the CPU the thread is pinned to; -1 = any
};
