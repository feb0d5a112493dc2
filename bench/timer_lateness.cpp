// ZOTREL's timer path against two floors, in one process, at the same period, priority and
// affinity, for the same time each: a bare clock_nanosleep loop, and the floor of ZOTREL's own
// technique, a loop that sleeps to ZOTREL's margin (the one its round before learnt) and spins
// to the deadline on the clock, writing nothing. The time is cut into rounds that alternate
// (ZOTREL, floor, bare, ZOTREL, ...), so that all meet the same noise of the machine; each
// round is printed, then per period the medians of the rounds and ZOTREL's ratio to each.
//   bench_timer_lateness [seconds each = 10] [periods ms = 0.1,1,10] [rounds = 5] [cpu = none]
// ZOTREL's path: the timer thread raises IRQ 0 -> 8259 -> vector 08h -> timerInterrupt ->
// sequencerTick(0) -> ports 0x40/0x32 -> end of interrupt; its lateness runs from the deadline
// to the port write reaching the lines. The floors' run from the deadline to the wake-up, or
// to the end of the spin (they write nothing).
// Both: late ticks (more than a period), lost ticks, the shortest interval between consecutive
// ticks, and CPU seconds per second of the process (the main thread only sleeps meanwhile).
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>
#include "output/intervalTimer.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/control/runControl.h"
#include "platform/dos/vectors.h"
#include "platform/hosts/timer/latencyHistogram.h"
#include "platform/hosts/timer/realtime.h"
#include "platform/hosts/timer/timerThread.h"
#include "platform/machine/devices.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"
#include "platform/support/monotonic.h"

namespace {
// the gate on the machine's tick paths, as boot wires the board: the path measured is the program's
const bool boardWired = (setTickHooks(&runGate), true);

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
  uint64_t ticks, late, lost, minInterval, minOnTime;
  double p50, p99, p999, max, cpu, marginNs;
  const char* mode;
  bool capped;
};

LatencyHistogram bareLateness;
std::atomic<bool> bareStop{false};
uint64_t bareTicks = 0, bareLate = 0, bareStart = 0, bareMinInterval = 0, bareMinOnTime = 0;
RealtimeMode bareMode;
uint64_t bareMarginNs = 0;  //0: the bare sleep; else sleep to this margin before the deadline, then spin
uint32_t runCount = 0, runClock = 0;
int benchCpu = -1;

void pinThisThread() {
  if (benchCpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(benchCpu, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

void* bareLoop(void*) {
  pinThisThread();
  bareMode = makeThisThreadRealtime(timerPriority);
  uint64_t periodNs = deadlineNs(0, 1, runCount, runClock);
  bareStart = monotonicNs();
  uint64_t previous = 0;
  for (uint64_t k = 1; !bareStop.load(std::memory_order_relaxed); ++k) {
    uint64_t deadline = deadlineNs(bareStart, k, runCount, runClock);
    uint64_t target = deadline - bareMarginNs;
    timespec ts{time_t(target / 1000000000u), long(target % 1000000000u)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    uint64_t woke = monotonicNs();
    while (woke < deadline) woke = monotonicNs();
    uint64_t late = woke > deadline ? woke - deadline : 0;
    bareLateness.record(late);
    if (late > periodNs) ++bareLate;
    ++bareTicks;
    if (previous && (bareMinInterval == 0 || woke - previous < bareMinInterval)) bareMinInterval = woke - previous;
    //a deadline already passed at the wake-up before: the sleep returned at once, a catch-up
    if (previous && previous < deadline && (bareMinOnTime == 0 || woke - previous < bareMinOnTime))
      bareMinOnTime = woke - previous;
    previous = woke;
  }
  return nullptr;
}

Result runBare(double seconds, uint64_t marginNs) {
  bareMarginNs = marginNs;
  bareLateness.clear();
  bareTicks = bareLate = bareMinInterval = bareMinOnTime = 0;
  bareStop = false;
  double cpu0 = cpuSeconds();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  pthread_create(&thread, &attr, bareLoop, nullptr);
  pthread_attr_destroy(&attr);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  bareStop = true;
  pthread_join(thread, nullptr);
  double cpu = (cpuSeconds() - cpu0) / seconds;
  return Result{bareTicks, bareLate, 0, bareMinInterval, bareMinOnTime, bareLateness.percentile(0.5), bareLateness.percentile(0.99),
                bareLateness.percentile(0.999), double(bareLateness.max()), cpu, double(marginNs), realtimeModeName(bareMode), false};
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
  TimerOptions options;  //the program's defaults, and the same CPU as the bare loop
  options.cpu = benchCpu;
  if (const char* spin = std::getenv("ZOTREL_TIMER_SPIN")) {
    if (!std::strcmp(spin, "off")) options.spin = TimerSpin::off;
    else if (std::strcmp(spin, "auto")) options.spin = TimerSpin::fixed, options.spinNs = std::strtoull(spin, nullptr, 10) * 1000;
  }
  configureTimerThread(options);
  installTimerThread();
  double cpu0 = cpuSeconds();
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
  double cpu = (cpuSeconds() - cpu0) / seconds;
  return Result{f.ticks, f.lateTicks, f.lostTicks, f.minIntervalNs, f.minOnTimeIntervalNs, f.p50Ns, f.p99Ns, f.p999Ns, f.maxNs, cpu,
                double(f.marginNs), timerRealtimeMode(), f.marginCapped};
}

void print(const char* name, const Result& r) {
  std::printf("  %-6s %-10s ticks %8llu late %5llu lost %6llu  lateness us: p50 %7.1f p99 %7.1f p99.9 %7.1f max %8.1f"
              "  shortest %7.1f us (outside catch-up %7.1f)  cpu %5.2f %%",
              name, r.mode, (unsigned long long)r.ticks, (unsigned long long)r.late, (unsigned long long)r.lost,
              r.p50 / 1e3, r.p99 / 1e3, r.p999 / 1e3, r.max / 1e3, double(r.minInterval) / 1e3,
              double(r.minOnTime) / 1e3, 100.0 * r.cpu);
  if (r.marginNs > 0) std::printf("  margin %.1f us%s", r.marginNs / 1e3, r.capped ? " (capped)" : "");
  std::printf("\n");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Series {
  std::vector<double> p50, p99, p999, max, cpu, shortest, onTime;
  uint64_t late = 0, lost = 0;
  void add(const Result& r) {
    p50.push_back(r.p50), p99.push_back(r.p99), p999.push_back(r.p999), max.push_back(r.max);
    cpu.push_back(r.cpu), shortest.push_back(double(r.minInterval)), onTime.push_back(double(r.minOnTime));
    late += r.late, lost += r.lost;
  }
};

std::vector<long double> parsePeriods(const char* text) {
  std::vector<long double> out;
  std::string s(text);
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    out.push_back(std::strtold(s.substr(at, comma - at).c_str(), nullptr));
    at = comma + 1;
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::vector<long double> periods = parsePeriods(argc > 2 ? argv[2] : "0.1,1,10");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  benchCpu = argc > 4 ? std::atoi(argv[4]) : -1;
  bool good = seconds > 0 && rounds >= 1;
  for (long double p : periods) good = good && p >= 0.1L && p <= 20.0L;
  if (!good) {
    std::fprintf(stderr, "usage: %s [seconds each] [periods ms 0.1..20, comma-separated] [rounds] [cpu]\n", argv[0]);
    return 2;
  }
  if (benchCpu >= 0) pinThisThread();
  for (long double periodMs : periods) {
    std::printf("period %.4Lf ms requested, %.0f s each in %d rounds%s\n", periodMs, seconds, rounds,
                benchCpu >= 0 ? (" on CPU " + std::to_string(benchCpu)).c_str() : "");
    Series z, s, b;
    for (int round = 1; round <= rounds; ++round) {
      Result zr = runZotrel(periodMs, seconds / rounds);
      if (round == 1)
        std::printf("  counter 0: %u counts at %u Hz = %.3f ns\n", runCount, runClock, double(runCount) * 1e9 / runClock);
      Result sr = runBare(seconds / rounds, uint64_t(zr.marginNs));
      Result br = runBare(seconds / rounds, 0);
      print("zotrel", zr);
      print("floor", sr);
      print("bare", br);
      z.add(zr), s.add(sr), b.add(br);
    }
    std::printf("  medians, us: zotrel p50 %.2f p99 %.2f p99.9 %.2f max %.1f shortest %.1f (%.1f) cpu %.2f %% | "
                "bare p50 %.2f p99 %.2f p99.9 %.2f max %.1f shortest %.1f (%.1f) cpu %.2f %%\n",
                median(z.p50) / 1e3, median(z.p99) / 1e3, median(z.p999) / 1e3, median(z.max) / 1e3,
                median(z.shortest) / 1e3, median(z.onTime) / 1e3, 100 * median(z.cpu), median(b.p50) / 1e3,
                median(b.p99) / 1e3, median(b.p999) / 1e3, median(b.max) / 1e3, median(b.shortest) / 1e3,
                median(b.onTime) / 1e3, 100 * median(b.cpu));
    std::printf("  medians, us: floor (sleep to the margin, spin) p50 %.3f p99 %.2f p99.9 %.2f max %.1f cpu %.2f %%\n",
                median(s.p50) / 1e3, median(s.p99) / 1e3, median(s.p999) / 1e3, median(s.max) / 1e3, 100 * median(s.cpu));
    std::printf("  ratio zotrel/floor: p50 %.2f  p99 %.2f  p99.9 %.2f  cpu %.2f | late %llu/%llu\n",
                median(z.p50) / median(s.p50), median(z.p99) / median(s.p99), median(z.p999) / median(s.p999),
                median(z.cpu) / median(s.cpu), (unsigned long long)z.late, (unsigned long long)s.late);
    std::printf("  ratio zotrel/bare: p50 %.2f  p99 %.2f  p99.9 %.2f | late %llu/%llu  lost %llu/-\n",
                median(z.p50) / median(b.p50), median(z.p99) / median(b.p99), median(z.p999) / median(b.p999),
                (unsigned long long)z.late, (unsigned long long)b.late, (unsigned long long)z.lost);
  }
  return 0;
}
