// The rate is taken over windows of a second: recent enough to follow a busier screen, long
// enough not to flicker.
#include "platform/loopRate.h"
#include "platform/lines.h"
#include "platform/timing.h"

namespace {
constexpr uint64_t windowNs = 1'000'000'000;
uint64_t firstNs = 0, firstTicks = 0;      // the first look that saw ticks
uint64_t windowStartNs = 0, windowTicks = 0;
double   rate = 0;
bool     measured = false;                 // a whole window went by
}  // namespace

LoopFigures loopFigures() {
  uint64_t ticks = printerLatchWrites(), now = machineNs();
  TimerFigures timer = timerFigures();
  if (timer.running || ticks == 0) return LoopFigures{false, 0, 0, 0};
  if (firstNs == 0 || ticks < firstTicks) {
    firstNs = windowStartNs = now;
    firstTicks = windowTicks = ticks;
    measured = false;
    rate = 0;
  }
  if (now - windowStartNs >= windowNs) {
    rate = double(ticks - windowTicks) * 1e9 / double(now - windowStartNs);
    windowStartNs = now;
    windowTicks = ticks;
    measured = true;
  } else if (!measured && now > firstNs) {
    rate = double(ticks - firstTicks) * 1e9 / double(now - firstNs);
  }
  return LoopFigures{true, ticks, now - firstNs, rate};
}
