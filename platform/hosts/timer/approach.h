// The timer thread's sleep toward a deadline. A tick's sleep ends a margin before its
// deadline, the margin learnt from how late such sleeps (a period long at most) wake. A
// deadline further off than two periods (the first of a grid started ahead: a trigger's delay,
// an instant of the timeline) is neared first by a sleep that ends a period before it and
// raises nothing (a thread that slept long wakes later, its CPU gone deeper into idle), and
// from there on the clock (firstTickWait), so that the run's first tick is held and let out at
// its deadline like the others.
#pragma once
#include <cstdint>

struct SleepStep {
  uint64_t untilNs;   // where this sleep ends (at or before now: none)
  bool     approach;  // it raises nothing: the thread looks at the same deadline again from there
};

// A deadline further off than twice approachNearNs (or six periods) is neared in two steps: a
// sleep that long may itself wake later than a period, which the step to a period before the
// deadline would then miss; the first ends that far (three periods, if more) before it.
constexpr uint64_t approachNearNs = 2'000'000;
SleepStep sleepStep(uint64_t nowNs, uint64_t deadlineNs, uint64_t periodNs, uint64_t marginNs);

// The deadline so neared (a run's first tick at its instant) is not slept to again: from the
// approach's end, its last firstSpinNs at most are waited out on the clock up to the margin
// (yielding between reads to any other real-time thread of its priority).
// A sleep of any length may wake later than a tick's margin covers (a virtual CPU whose host
// is busy); this costs that much CPU once a run, and the first tick stands ready in time.
constexpr uint64_t firstSpinNs = 1'000'000;
struct FirstTickWait {
  uint64_t sleepUntilNs;  // at or before now: no sleep
  uint64_t spinUntilNs;   // then the clock, to the margin before the deadline
};
FirstTickWait firstTickWait(uint64_t nowNs, uint64_t deadlineNs, uint64_t marginNs);
