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
void raiseIrq(int irq);                  // the timer host: one interrupt request on the 8259

// The interrupt context. Only the timer host's thread runs IRQ handlers; the main flow runs
// between them, as a processor does between interrupts.
void deliverPendingIrqs();               // the timer host, on its thread: run a waiting request now deliverable
bool irqWaiting();                       // a request waits, masked or behind the one in service
bool inInterruptHandler();               // this thread is inside an IRQ handler
void awaitInterruptHandlers();           // main flow: returns once no IRQ handler runs (at once inside one)
