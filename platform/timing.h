// The interval timer as the timer host runs it, and what it achieved.
#pragma once
#include <cstdint>

struct TimerFigures {
  bool     running;          // counter 0 programmed and the thread ticking
  uint64_t periodNum;        // period = periodNum / periodDen seconds (count / clock)
  uint64_t periodDen;
  uint64_t ticks;            // interrupts raised
  uint64_t lateTicks;        // raised after their deadline had passed by more than a period
  double   p50Ns, p99Ns, p999Ns, maxNs;  // lateness of the wake-ups
};

TimerFigures timerFigures();

// The 8253 model calls these when counter 0 gets a whole count; the timer host fills them in.
struct TimerDriver {
  void (*start)(uint32_t count, uint32_t clockHz);  // raise IRQ 0 every count/clockHz s
  void (*stop)();
  TimerFigures (*figures)();
};
void setTimerDriver(const TimerDriver* driver);
// The interrupt requests themselves go to the 8259: platform/machine/i8259.h.
