// The chosen clock and its offset from CLOCK_MONOTONIC, read from a close pair of readings.
#include "platform/control/timeline.h"

#include <sys/timex.h>
#include <atomic>
#include <ctime>
#include "platform/support/monotonic.h"

namespace {
std::atomic<TimelineClock> chosen{TimelineClock::realtime};
std::atomic<int64_t (*)()> seam{nullptr};
constexpr int offsetTries = 4;   //the closest of a few pairs: a preemption between two readings is left out

uint64_t readClock() {
  timespec ts{};
  clock_gettime(chosen.load(std::memory_order_relaxed) == TimelineClock::tai ? CLOCK_TAI : CLOCK_REALTIME, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

//the chosen clock minus CLOCK_MONOTONIC, taken with the monotonic reading after the wall's:
//the true offset is at least this, so an instant mapped with it is never early
int64_t offsetNs() {
  if (auto s = seam.load(std::memory_order_relaxed)) return s();
  int64_t best = 0;
  uint64_t bestGap = ~uint64_t(0);
  for (int i = 0; i < offsetTries; ++i) {
    uint64_t before = monotonicNs();
    uint64_t wall = readClock();
    uint64_t after = monotonicNs();
    if (after - before < bestGap) {
      bestGap = after - before;
      best = int64_t(wall) - int64_t(after);
    }
  }
  return best;
}
}  // namespace

void setTimelineClock(TimelineClock clock) { chosen.store(clock); }
TimelineClock timelineClock() { return chosen.load(); }
const char* timelineClockName(TimelineClock clock) { return clock == TimelineClock::tai ? "TAI" : "REALTIME"; }

uint64_t timelineNowNs() {
  if (auto s = seam.load(std::memory_order_relaxed)) return uint64_t(int64_t(monotonicNs()) + s());
  return readClock();
}

ClockState timelineClockState() {
  timex tx{};
  int state = adjtimex(&tx);
  ClockState c{chosen.load(), state >= 0 && state != TIME_ERROR && !(tx.status & STA_UNSYNC),
               double(tx.esterror) / 1e6};
  return c;
}

uint64_t monotonicAtTimeline(uint64_t wallNs) {
  int64_t at = int64_t(wallNs) - offsetNs();
  return at > 0 ? uint64_t(at) : 0;
}

uint64_t timelineAtMonotonic(uint64_t monotonic) {
  int64_t at = int64_t(monotonic) + offsetNs();
  return at > 0 ? uint64_t(at) : 0;
}

void setTimelineSeam(int64_t (*s)()) { seam.store(s); }
