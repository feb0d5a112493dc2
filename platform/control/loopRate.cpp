// The rate is taken over windows of a second: recent enough to follow a busier screen, long
// enough not to flicker; before the first window is over, over the whole run.
#include "platform/control/loopRate.h"
#include "platform/machine/lines.h"
#include "platform/machine/timing.h"

namespace {
constexpr uint64_t windowNs = 1'000'000'000;
uint64_t windowStartNs = 0, windowTicks = 0;
double   rate = 0;
}  // namespace

LoopFigures loopFigures() {
  TimerFigures timer = timerFigures();
  uint64_t ticks = printerLatchWrites(), now = machineNs(), first = printerFirstWriteNs();
  if (timer.running || timer.periodDen > 0 || ticks == 0 || now <= first) return LoopFigures{false, ticks, 0, 0};
  if (windowStartNs < first || ticks < windowTicks) {   //a new run (tests reset the machine)
    windowStartNs = first;
    windowTicks = 0;
    rate = 0;
  }
  bool measured = windowStartNs > first;
  if (now - windowStartNs >= windowNs) {
    rate = double(ticks - windowTicks) * 1e9 / double(now - windowStartNs);
    windowStartNs = now;
    windowTicks = ticks;
  } else if (!measured) {
    rate = double(ticks) * 1e9 / double(now - first);
  }
  return LoopFigures{true, ticks, now - first, rate};
}
