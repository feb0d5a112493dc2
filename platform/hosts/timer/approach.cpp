/*
 * Works out from plain instants where the next sleep toward a deadline ends, and how the last
 * stretch splits into sleep and clock.
 */
#include "platform/hosts/timer/approach.h"

SleepStep sleepStep(uint64_t nowNs, uint64_t deadlineNs, uint64_t periodNs, uint64_t marginNs) {
  uint64_t target = deadlineNs > marginNs ? deadlineNs - marginNs : 0;
  // A zero period skips the approach; the second test keeps the unsigned difference from wrapping.
  if (periodNs != 0 && deadlineNs > nowNs) {
    uint64_t far = deadlineNs - nowNs;
    uint64_t near = 3 * periodNs > approachNearNs ? 3 * periodNs : approachNearNs;
    // Period 0.1 ms, 10 ms to go: this ends 2 ms before the deadline, the next call's step 0.1 ms
    // before.
    if (far > 2 * near) return SleepStep{deadlineNs - near, true};   //a long sleep may wake late by a period
    if (far > 2 * periodNs) return SleepStep{deadlineNs - periodNs, true};
  }
  return SleepStep{target, false};
}

FirstTickWait firstTickWait(uint64_t nowNs, uint64_t deadlineNs, uint64_t marginNs) {
  uint64_t spinFrom = deadlineNs > firstSpinNs ? deadlineNs - firstSpinNs : 0;
  // Inside the last firstSpinNs the sleep end is now, so only the clock wait remains.
  return FirstTickWait{spinFrom > nowNs ? spinFrom : nowNs, deadlineNs > marginNs ? deadlineNs - marginNs : 0};
}
