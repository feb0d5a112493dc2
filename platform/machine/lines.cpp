// Line sinks and the machine clock.
//
// The sinks are called from two places: the timer thread (every tick writes 0x40 and 0x32)
// and the main flow (start-up, shutdown's idle levels, teardown). A spin flag lets one of
// them at a time through. Whoever holds it reads the latches afresh, so the sinks always
// see a chain of levels that ends with the latest bytes, however two writers interleave.
#include <atomic>
#include <ctime>
#include <sched.h>
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/devices.h"
#include "platform/machine/lineBus.h"
#include "platform/support/monotonic.h"
#include "platform/support/spinFlag.h"

std::atomic<int> lineSinksActive{0};
std::atomic<int> lineListeners{0};

namespace {
constexpr int maxSinks = 8;
LineSink* sinks[maxSinks];
int sinkCount = 0;                             //guarded by sinkBusy
LineSink* tap = nullptr;                       //guarded by sinkBusy
LineLevels delivered{0x00, 0x00};              //what the sinks were last told; guarded by sinkBusy
std::atomic_flag sinkBusy = ATOMIC_FLAG_INIT;
std::atomic<uint64_t (*)()> virtualClock{nullptr};
bool begun = false;                            //guarded by sinkBusy
std::atomic<int> stoppedCount{0};              //recordings stopped so far
std::atomic<uint64_t> finishedDrops{0};        //the drops of the sinks finished so far

const uint64_t startNs = monotonicNs();

void lockSinks() { spinLock(sinkBusy); }
void unlockSinks() { spinUnlock(sinkBusy); }

bool sameLevels(LineLevels a, LineLevels b) { return a.printer == b.printer && a.command == b.command; }

void countListeners() { lineListeners.store(sinkCount + (tap ? 1 : 0), std::memory_order_relaxed); }
}  // namespace

uint64_t machineNs() {
  if (auto clock = virtualClock.load(std::memory_order_relaxed)) return clock();
  return monotonicNs() - startNs;
}

void setMachineClock(uint64_t (*now)()) { virtualClock.store(now); }

void addLineSink(LineSink* sink) {
  lockSinks();
  if (sinkCount == 0 && !tap) delivered = lineLevels();  //nobody was told of changes while nobody listened
  if (sinkCount < maxSinks) sinks[sinkCount++] = sink;
  if (begun) sink->begin();  //added once start-up is over (tools, tests): it writes from now on
  lineSinksActive.store(sinkCount, std::memory_order_relaxed);
  countListeners();
  unlockSinks();
}

void setLineTap(LineSink* t) {
  lockSinks();
  if (sinkCount == 0 && !tap) delivered = lineLevels();
  tap = t;
  countListeners();
  unlockSinks();
}

int lineSinkCount() { return lineSinksActive.load(std::memory_order_relaxed); }

LineSink* lineSink(int index) {
  lockSinks();
  LineSink* sink = index >= 0 && index < sinkCount ? sinks[index] : nullptr;
  unlockSinks();
  return sink;
}

// Outside the flag: a recording's end may wait for its thread (a second at most), and every
// recording is told first, so that they end together.
void finishLineSinks() {
  LineSink* those[maxSinks];
  lockSinks();
  uint64_t now = machineNs();
  int n = sinkCount;
  for (int i = 0; i < n; ++i) those[i] = sinks[i];
  sinkCount = 0;
  lineSinksActive.store(0, std::memory_order_relaxed);
  countListeners();
  bool wasBegun = begun;
  unlockSinks();
  if (wasBegun)
    for (int i = 0; i < n; ++i) those[i]->closing(now);
  for (int i = 0; i < n; ++i) {
    if (wasBegun) those[i]->finish(now);
    else those[i]->abandon(now);
    finishedDrops.fetch_add(those[i]->dropped(), std::memory_order_relaxed);
  }
}

uint64_t lineSinkDrops() {
  lockSinks();
  uint64_t n = finishedDrops.load(std::memory_order_relaxed);
  for (int i = 0; i < sinkCount; ++i) n += sinks[i]->dropped();
  unlockSinks();
  return n;
}

// Each sink begins outside the flag: a recording may write its file now, and the timer thread
// must not spin on the flag meanwhile. Sinks are only ever added before, never removed but at teardown.
void beginLineSinks() {
  LineSink* those[maxSinks];
  int n = 0;
  lockSinks();
  if (!begun)
    for (int i = 0; i < sinkCount; ++i) those[n++] = sinks[i];
  begun = true;
  unlockSinks();
  for (int i = 0; i < n; ++i) those[i]->begin();
}

bool lineSinksBegun() {
  lockSinks();
  bool b = begun;
  unlockSinks();
  return b;
}

void lineSinkStopped() {
  stoppedCount.fetch_add(1, std::memory_order_release);
  wakeMainFlow();  //the main flow says so at its next poll: an idle headless one is blocked until then
}

int lineSinksStopped() { return stoppedCount.load(std::memory_order_acquire); }

LineLevels lineLevels() { return LineLevels{printerRead(), i8251CommandByte()}; }

// timer thread: (and the main flow) a latch write reaches the sinks
void linesChanged() {
  lockSinks();
  LineLevels now = lineLevels();
  if ((sinkCount > 0 || tap) && !sameLevels(now, delivered)) {
    uint64_t ns = machineNs();  //read under the flag: sinks see times in the order of their calls
    for (int i = 0; i < sinkCount; ++i) sinks[i]->change(ns, delivered, now);
    if (tap) tap->change(ns, delivered, now);
    delivered = now;
  }
  unlockSinks();
}
