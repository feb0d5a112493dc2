// The interrupt context: a thread that sleeps to absolute deadlines on CLOCK_MONOTONIC,
// one every count/clock seconds from the moment counter 0 got its count, and raises IRQ 0
// on each. A late wake-up runs the overdue interrupts at once, so the tick count follows
// wall time; each wake-up's lateness goes into a fixed histogram.
#include "platform/hosts/timer/timerThread.h"
#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include "platform/hosts/timer/latencyHistogram.h"
#include "platform/hosts/timer/realtime.h"
#include "platform/runControl.h"
#include "platform/machine/i8259.h"
#include "platform/loopRate.h"
#include "platform/monotonic.h"
#include "platform/timing.h"

namespace {
constexpr uint64_t firstPollNs = 20000;  //a waiting request is looked at after 20 us, then less often

struct Run {
  uint32_t count = 0;
  uint32_t clockHz = 0;
  uint64_t startNs = 0;
  pthread_t thread{};
  bool joinable = false;
};

Run run;
std::atomic<bool> stopRequested{false};
std::atomic<bool> running{false};
std::atomic<uint64_t> ticks{0};
std::atomic<uint64_t> lateTicks{0};
std::atomic<uint64_t> lastWakeNs{0};
LatencyHistogram lateness;
std::atomic<int> mode{-1};
constexpr uint64_t noRestart = ~uint64_t(0);
std::atomic<uint64_t> restartAt{noRestart};  //a new origin for the deadline grid, taken at the next wake-up
std::atomic<void (*)()> restartAdopted{nullptr};  //told when that origin is taken, before its first tick
std::atomic<uint32_t> wakeWord{0};                //bumped to end a sleep early
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");
std::atomic<bool> gateOpen{true};
bool memoryLocked = false;
bool memoryLockTried = false;
int startError = 0;

bool restartWaiting() { return restartAt.load(std::memory_order_relaxed) != noRestart; }

//An absolute sleep on CLOCK_MONOTONIC that a grid restart ends early: a futex wait with an
//absolute timeout (the same hrtimer as clock_nanosleep), on a word the restart bumps, so
//no wake can fall between the look at the request and the sleep.
void sleepUntil(uint64_t ns) {
  timespec ts{time_t(ns / 1000000000u), long(ns % 1000000000u)};
  for (;;) {
    uint32_t seen = wakeWord.load();
    if (restartWaiting()) return;
    long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                     seen, &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (r != 0 && errno == ETIMEDOUT) return;
  }
}

void wakeSleeper() {
  wakeWord.fetch_add(1);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
}

// timer thread: the interrupt context itself; every IRQ handler, port write and line sink runs from here
void* tickLoop(void*) {
  pthread_setname_np(pthread_self(), "zotrel-timer");
  mode.store(int(makeThisThreadRealtime(timerPriority)));
  const uint64_t periodNs = deadlineNs(0, 1, run.count, run.clockHz);
  uint64_t origin = run.startNs;
  for (uint64_t k = 1; !stopRequested.load(std::memory_order_relaxed); ++k) {
    uint64_t restart = restartAt.exchange(noRestart, std::memory_order_relaxed);
    if (restart != noRestart) {
      origin = restart, k = 1;
      if (auto adopted = restartAdopted.exchange(nullptr)) adopted();
    }
    uint64_t deadline = deadlineNs(origin, k, run.count, run.clockHz);
    //a request that waits (masked, or behind one in service) is delivered here, on this
    //thread, soon after it becomes deliverable
    for (uint64_t poll = firstPollNs; irqWaiting(); poll = poll < periodNs ? poll * 2 : poll) {
      uint64_t now = monotonicNs();
      if (now >= deadline) break;
      sleepUntil(now + poll < deadline ? now + poll : deadline);
      if (stopRequested.load(std::memory_order_relaxed)) return nullptr;
      if (restartWaiting()) break;
      deliverPendingIrqs();
    }
    sleepUntil(deadline);
    if (stopRequested.load(std::memory_order_relaxed)) break;
    if (restartWaiting()) continue;  //woken for a new grid: this deadline is gone
    uint64_t woke = monotonicNs();
    lastWakeNs.store(woke, std::memory_order_relaxed);
    if (!gateOpen.load(std::memory_order_relaxed)) continue;
    uint64_t late = woke > deadline ? woke - deadline : 0;
    lateness.record(late);
    if (late > periodNs) lateTicks.store(lateTicks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    ticks.store(ticks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    raiseIrq(0);
  }
  return nullptr;
}

void stopTicking() {
  if (!run.joinable) return;
  stopRequested.store(true);
  if (pthread_equal(run.thread, pthread_self())) return;  //from its own handler: it ends after it
  pthread_join(run.thread, nullptr);
  run.joinable = false;
  running.store(false);
}

void startTicking(uint32_t count, uint32_t clockHz) {
  stopTicking();
  if (run.joinable) return;  //cannot restart from inside the thread's own handler
  if (!memoryLockTried) {
    memoryLockTried = true;
    memoryLocked = lockProcessMemory();
  }
  run.count = count;
  run.clockHz = clockHz;
  ticks.store(0);
  lateTicks.store(0);
  lateness.clear();
  stopRequested.store(false);
  restartAt.store(noRestart);
  restartAdopted.store(nullptr);
  gateOpen.store(true);
  run.startNs = monotonicNs();
  lastWakeNs.store(run.startNs);
  if (int error = pthread_create(&run.thread, nullptr, tickLoop, nullptr); error != 0) {
    //a timer mode that never ticks is no timer mode: start-up fails here, teardown says why
    startError = error;
    std::exit(1);
  }
  run.joinable = true;
  running.store(true);
}

TimerFigures figures() {
  TimerFigures f{};
  f.running = running.load();
  f.periodNum = run.count;
  f.periodDen = run.clockHz;
  f.ticks = ticks.load();
  f.lateTicks = lateTicks.load();
  f.p50Ns = lateness.percentile(0.50);
  f.p99Ns = lateness.percentile(0.99);
  f.p999Ns = lateness.percentile(0.999);
  f.maxNs = double(lateness.max());
  return f;
}

const TimerDriver driver{startTicking, stopTicking, figures};

struct JoinAtExit {  //should teardown not have run, no thread outlives the program's data
  ~JoinAtExit() { stopTicking(); }
} joinAtExit;
}  // namespace

uint64_t deadlineNs(uint64_t startNs, uint64_t k, uint32_t count, uint32_t clockHz) {
  unsigned __int128 ns = (unsigned __int128)k * count * 1000000000u / clockHz;
  return startNs + uint64_t(ns);
}

void timerRestartGrid(uint64_t monotonicNs) { restartAt.store(monotonicNs, std::memory_order_relaxed); }

bool timerFirstTickAt(uint64_t atNs, void (*adopted)()) {
  if (!running.load() || run.count == 0) return false;
  uint64_t periodNs = deadlineNs(0, 1, run.count, run.clockHz);
  uint64_t now = monotonicNs();
  //an instant more than a period gone would come out as a burst of overdue ticks: start now
  if (atNs + periodNs < now || atNs > now) atNs = now;
  restartAdopted.store(adopted);
  timerRestartGrid(atNs - periodNs);  //its first deadline, k = 1, is the instant asked for
  wakeSleeper();
  return true;
}
void timerGate(bool open) { gateOpen.store(open, std::memory_order_relaxed); }

void installTimerThread() { setTimerDriver(&driver); }

void stopTimerThread() { stopTicking(); }

int timerStartError() { return startError; }

const char* timerRealtimeMode() {
  int m = mode.load();
  return m < 0 ? "" : realtimeModeName(RealtimeMode(m));
}

bool timerMemoryLocked() { return memoryLocked; }

uint64_t timerElapsedNs() { return lastWakeNs.load() - run.startNs; }

int writeTimerStats(const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) return 1;
  TimerFigures t = figures();
  double periodNs = t.periodDen ? double(t.periodNum) * 1e9 / double(t.periodDen) : 0.0;
  RunFigures r = runFigures();
  std::fprintf(f, "{\n  \"runs\": %llu,\n  \"triggers_seen\": %llu,\n  \"triggers_ignored\": %llu,\n"
               "  \"trigger_to_change_last_ns\": %llu,\n  \"trigger_to_change_max_ns\": %llu,\n",
               (unsigned long long)r.runsCompleted, (unsigned long long)r.triggersSeen,
               (unsigned long long)r.triggersIgnored, (unsigned long long)r.lastStartNs, (unsigned long long)r.maxStartNs);
  uint64_t elapsedNs = timerElapsedNs();
  LoopFigures loop = loopFigures();
  if (loop.running) {   //the software loop: a tick each pass, the figures its own
    t.ticks = loop.ticks;
    elapsedNs = loop.elapsedNs;
    periodNs = loop.ticks ? double(loop.elapsedNs) / double(loop.ticks) : 0.0;
  }
  double ticksPerSecond = elapsedNs ? double(t.ticks) * 1e9 / double(elapsedNs) : 0.0;
  std::fprintf(f,
               "  \"mode\": \"%s\",\n"
               "  \"ticks_per_second\": %.1f,\n"
               "  \"count\": %llu,\n"
               "  \"clock_hz\": %llu,\n"
               "  \"period_ns\": %.3f,\n"
               "  \"elapsed_ns\": %llu,\n"
               "  \"ticks\": %llu,\n"
               "  \"late_ticks\": %llu,\n"
               "  \"lateness_ns\": {\"p50\": %.1f, \"p99\": %.1f, \"p99_9\": %.1f, \"max\": %.0f},\n"
               "  \"scheduling\": \"%s\",\n"
               "  \"memory_locked\": %s\n"
               "}\n",
               loop.running ? "software loop" : "timer", ticksPerSecond,
               (unsigned long long)t.periodNum, (unsigned long long)t.periodDen, periodNs,
               (unsigned long long)elapsedNs, (unsigned long long)t.ticks,
               (unsigned long long)t.lateTicks, t.p50Ns, t.p99Ns, t.p999Ns, t.maxNs, timerRealtimeMode(),
               memoryLocked ? "true" : "false");
  bool ok = std::ferror(f) == 0;
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : 1;
}
