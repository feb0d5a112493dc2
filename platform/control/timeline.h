// The timeline several instruments share: the system clock (CLOCK_REALTIME, UTC) or its TAI
// form (CLOCK_TAI), in ns since 1970, and where an instant of it falls on CLOCK_MONOTONIC, the
// clock every deadline here is kept on. The two differ by an offset that only a step of the
// clock changes (the kernel slews both alike), so an instant is mapped once and again after
// each step.
#pragma once
#include <cstdint>

enum class TimelineClock { realtime, tai };

struct ClockState {
  TimelineClock clock;
  bool          synchronised;    // the kernel's STA_UNSYNC is clear and adjtimex reports no TIME_ERROR
  double        errorSeconds;    // adjtimex's estimated error
};

void          setTimelineClock(TimelineClock clock);   // boot: ZOTREL_CLOCK
TimelineClock timelineClock();
const char*   timelineClockName(TimelineClock clock);  // "REALTIME", "TAI"
uint64_t      timelineNowNs();                         // the chosen clock now
ClockState    timelineClockState();

// CLOCK_MONOTONIC when the chosen clock reads wallNs: never before it (the pair of readings
// the offset comes from errs towards later, by the time between them); 0 for an instant
// before the monotonic clock began
uint64_t monotonicAtTimeline(uint64_t wallNs);
uint64_t timelineAtMonotonic(uint64_t monotonicNs);

// tests: the chosen clock as monotonic + offset, so that a step can be made; nullptr: the system's
void setTimelineSeam(int64_t (*offsetNs)());
