// What a wake-up of the timer thread does with the deadlines that have passed. A few overdue
// ticks run at once, so the pattern stays in phase with the clock; beyond the bound they fold
// into one request, as the 8259 holds one, and the grid goes on from the clock with no two
// ticks closer than a period.
#pragma once
#include <cstdint>

struct DeadlineGrid {
  uint64_t originNs;           // deadline k is originNs + k * count / clockHz s, k = 1, 2, ...
  uint32_t count;
  uint32_t clockHz;
};

struct WakePlan {
  bool     folded;             // the deadlines from k on fold into the one request raised now
  uint64_t lost;               // deadlines that raise nothing
  uint64_t next;               // the deadline to wait for after this tick
};

uint64_t deadlineAt(const DeadlineGrid& grid, uint64_t k);                // originNs + k * period, exact
uint64_t deadlinesPassed(const DeadlineGrid& grid, uint64_t nowNs);       // the largest k with deadline k <= nowNs (0: none)
uint64_t catchUpTicks(uint64_t boundNs, uint32_t count, uint32_t clockHz); // the bound in ticks: 0 if boundNs is 0, else at least 1
WakePlan planWake(const DeadlineGrid& grid, uint64_t k, uint64_t nowNs, uint64_t bound); // at nowNs, waiting for deadline k
