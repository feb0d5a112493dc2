// Line sinks and the machine clock.
#include <atomic>
#include <ctime>
#include <vector>
#include "platform/lines.h"
#include "platform/machine/devices.h"
#include "platform/machine/lineBus.h"

namespace {
constexpr int maxSinks = 8;
LineSink* sinks[maxSinks];
std::atomic<int> sinkCount{0};
std::atomic_flag sinkBusy = ATOMIC_FLAG_INIT;  //one writer at a time: the tick thread or the main flow
std::atomic<uint64_t (*)()> virtualClock{nullptr};

uint64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}
const uint64_t startNs = monotonicNs();
}  // namespace

uint64_t machineNs() {
  // A clock that was set gives the time as it stands; startNs is subtracted only from the
  // monotonic one.
  if (auto clock = virtualClock.load(std::memory_order_relaxed)) return clock();
  return monotonicNs() - startNs;
}

void setMachineClock(uint64_t (*now)()) { virtualClock.store(now); }

void addLineSink(LineSink* sink) {
  int n = sinkCount.load();
  // The slot is filled before the count grows, so a reader that sees the new count finds its sink;
  // a ninth sink is dropped.
  if (n < maxSinks) {
    sinks[n] = sink;
    sinkCount.store(n + 1);
  }
}

int lineSinkCount() { return sinkCount.load(); }
LineSink* lineSink(int index) { return index >= 0 && index < sinkCount.load() ? sinks[index] : nullptr; }

void finishLineSinks() {
  uint64_t now = machineNs();
  // Taking the count down to 0 here means a second call finishes nothing twice.
  int n = sinkCount.exchange(0);
  for (int i = 0; i < n; ++i) sinks[i]->finish(now);
}

LineLevels lineLevels() { return LineLevels{printerRead(), i8251CommandByte()}; }

void linesChanged(LineLevels before, LineLevels now) {
  int n = sinkCount.load(std::memory_order_acquire);
  if (n == 0) return;
  while (sinkBusy.test_and_set(std::memory_order_acquire)) {
  }
  // Read once the flag is held, so under the monotonic clock sinks get their changes in time
  // order, and all of them the same ns.
  uint64_t ns = machineNs();
  for (int i = 0; i < n; ++i) sinks[i]->change(ns, before, now);
  sinkBusy.clear(std::memory_order_release);
}
