// Wake-up lateness of ZOTREL's timer path against a bare clock_nanosleep loop, in one process,
// at the same period and priority, for the same time each. The time is cut into rounds that
// alternate (ZOTREL, bare, ZOTREL, ...), so that both meet the same noise of the machine; each
// round is printed, then the medians of the rounds and their ratios.
//   bench_timer_lateness [seconds each = 10] [period ms = 0.1] [rounds = 5]
// ZOTREL's path: the timer thread raises IRQ 0 -> 8259 -> vector 08h -> timerInterrupt ->
// sequencerTick(0) -> ports 0x40/0x32 -> end of interrupt.
#include <pthread.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <vector>
#include <thread>
#include "output/intervalTimer.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/vectors.h"
#include "platform/hosts/timer/latencyHistogram.h"
#include "platform/hosts/timer/realtime.h"
#include "platform/hosts/timer/timerThread.h"
#include "platform/lines.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"
#include "platform/monotonic.h"
#include "platform/timing.h"

namespace {
struct Result {
  uint64_t ticks, late, expected;
  double p50, p90, p99, p999, max;
  const char* mode;
};

LatencyHistogram bareLateness;
std::atomic<bool> bareStop{false};
uint64_t bareTicks = 0, bareLate = 0, bareStart = 0, bareLast = 0;
RealtimeMode bareMode;
uint32_t runCount = 0, runClock = 0;

void* bareLoop(void*) {
  bareMode = makeThisThreadRealtime(timerPriority);
  uint64_t periodNs = deadlineNs(0, 1, runCount, runClock);
  for (uint64_t k = 1; !bareStop.load(std::memory_order_relaxed); ++k) {
    uint64_t deadline = deadlineNs(bareStart, k, runCount, runClock);
    timespec ts{time_t(deadline / 1000000000u), long(deadline % 1000000000u)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    uint64_t woke = monotonicNs();
    uint64_t late = woke > deadline ? woke - deadline : 0;
    bareLateness.record(late);
    if (late > periodNs) ++bareLate;
    ++bareTicks;
    bareLast = woke;
  }
  return nullptr;
}

Result runBare(double seconds) {
  bareLateness.clear();
  bareTicks = 0;
  bareLate = 0;
  bareStop = false;
  bareStart = monotonicNs();
  pthread_t thread;
  pthread_create(&thread, nullptr, bareLoop, nullptr);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  bareStop = true;
  pthread_join(thread, nullptr);
  double periodNs = double(runCount) * 1e9 / runClock;
  return Result{bareTicks, bareLate, uint64_t(double(bareLast - bareStart) / periodNs),
                bareLateness.percentile(0.5), bareLateness.percentile(0.9), bareLateness.percentile(0.99),
                bareLateness.percentile(0.999), double(bareLateness.max()), realtimeModeName(bareMode)};
}

Result runZotrel(long double periodMs, double seconds) {
  resetMachine();
  resetSequencer();
  resetPatternTable();
  for (int e = 1; e < entryCount; ++e) {  //both channels busy: a phase change on most ticks
    PatternTable[e][0].store(0);
    PatternTable[e][1].store(int16_t(e % 3));
  }
  installPlatformVectors("");
  installTimerThread();
  long double period = periodMs;
  startIntervalTimer(&period);
  outputEnabled.store(1);
  runCount = timerCount;
  runClock = timerClockHz();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  TimerFigures f = timerFigures();
  outputEnabled.store(0);
  stopIntervalTimer();
  stopTimerThread();
  double periodNs = double(f.periodNum) * 1e9 / double(f.periodDen);
  return Result{f.ticks,  f.lateTicks, uint64_t(double(timerElapsedNs()) / periodNs), f.p50Ns, 0.0, f.p99Ns,
                f.p999Ns, f.maxNs,     timerRealtimeMode()};
}

void print(const char* name, const Result& r) {
  std::printf("%-8s %-10s ticks %9llu (elapsed/period %9llu)  late %6llu  lateness ns: p50 %9.0f", name, r.mode,
              (unsigned long long)r.ticks, (unsigned long long)r.expected, (unsigned long long)r.late, r.p50);
  if (r.p90 > 0) std::printf("  p90 %9.0f", r.p90);
  std::printf("  p99 %9.0f  p99.9 %9.0f  max %9.0f\n", r.p99, r.p999, r.max);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  long double periodMs = argc > 2 ? std::strtold(argv[2], nullptr) : 0.1L;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (!(seconds > 0) || !(periodMs >= 0.1L && periodMs <= 20.0L) || rounds < 1) {
    std::fprintf(stderr, "usage: %s [seconds each] [period ms 0.1..20] [rounds]\n", argv[0]);
    return 2;
  }
  std::printf("period %.4Lf ms requested, %.0f s each in %d rounds\n", periodMs, seconds, rounds);
  std::vector<double> zp50, zp99, zp999, bp50, bp99, bp999;
  uint64_t zLate = 0, bLate = 0, zLost = 0, bLost = 0;
  for (int round = 1; round <= rounds; ++round) {
    Result z = runZotrel(periodMs, seconds / rounds);
    if (round == 1)
      std::printf("counter 0: %u counts at %u Hz = %.3f ns\n", runCount, runClock, double(runCount) * 1e9 / runClock);
    Result b = runBare(seconds / rounds);
    print("zotrel", z);
    print("bare", b);
    zp50.push_back(z.p50), zp99.push_back(z.p99), zp999.push_back(z.p999);
    bp50.push_back(b.p50), bp99.push_back(b.p99), bp999.push_back(b.p999);
    zLate += z.late, bLate += b.late;
    zLost += z.expected > z.ticks ? z.expected - z.ticks : 0;
    bLost += b.expected > b.ticks ? b.expected - b.ticks : 0;
  }
  std::printf("medians of the rounds, ns: zotrel p50 %.0f p99 %.0f p99.9 %.0f | bare p50 %.0f p99 %.0f p99.9 %.0f\n",
              median(zp50), median(zp99), median(zp999), median(bp50), median(bp99), median(bp999));
  std::printf("ratio zotrel/bare: p50 %.2f  p99 %.2f  p99.9 %.2f  late ticks %llu/%llu  ticks short of elapsed/period %llu/%llu\n",
              median(zp50) / median(bp50), median(zp99) / median(bp99), median(zp999) / median(bp999),
              (unsigned long long)zLate, (unsigned long long)bLate, (unsigned long long)zLost,
              (unsigned long long)bLost);
  return 0;
}
