// The interval timer as the timer host runs it, and what it achieved.
#pragma once
#include <cstdint>

struct TimerFigures {
  bool     running;          // counter 0 programmed and the thread ticking
  uint64_t periodNum;        // period = periodNum / periodDen seconds (count / clock)
  uint64_t periodDen;
  uint64_t ticks;            // interrupts raised
  uint64_t lateTicks;        // raised after their deadline had passed by more than a period
  double   p50Ns, p99Ns, p999Ns, maxNs;  // lateness from the deadline to the tick's port write
  uint64_t lostTicks;        // deadlines folded into one request after a stall: raised nothing
  uint64_t catchupTicks;     // run at once, their deadline passed when the tick before was done
  uint64_t marginNs;         // the timer thread wakes this long before a deadline and waits on the clock
  uint64_t minIntervalNs;    // shortest time between the port writes of consecutive ticks (0: none yet)
  uint64_t minOnTimeIntervalNs; // the same where the later tick was no catch-up tick
  double   wakeP99Ns;        // lateness of the wake-ups themselves
  bool     marginCapped;     // the margin learnt wanted more than the period allows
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

// The port bus, for the timer host's measure of each tick (on its own thread).
void     armPortWriteStamp();            // before a tick: note the time of its first line write (0x40 or 0x32)
uint64_t takePortWriteStamp();           // CLOCK_MONOTONIC ns of that write, 0 if the tick wrote none

// The line latch, for the timer host's ticks run ahead of their deadline (on its own thread).
void     holdLines(uint64_t deadlineNs);  // from now the line changes and port accesses wait, in order
uint64_t releaseLines(uint64_t nowNs = 0); // they reach the sinks and the port log now (nowNs: the CLOCK_MONOTONIC
                                           // instant just read, 0: read it); that instant
uint64_t lineTimeNs();                    // when the writes made now reach the lines: the held tick's deadline, else now
void     afterLinesReleased(void (*then)()); // the holding tick: then() once its writes are out (at once if none is held)
void     awaitLinesReleased();            // another flow: until the writes held now have reached the lines
