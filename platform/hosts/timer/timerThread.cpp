// The interrupt context: a thread that waits for absolute deadlines on CLOCK_MONOTONIC, one
// every count/clock seconds from the moment it began, and raises IRQ 0 on each. It sleeps to
// a margin before the deadline and raises IRQ 0 at once, the line latch holding what the tick
// writes; it waits out the rest on the clock and lets the writes out at the deadline. A
// wake-up that finds the deadline passed runs the tick with no latch; a deadline more than two
// periods off (a grid started ahead) is neared by a sleep to a period before it first, so that
// the sleep to its margin is a tick's (platform/hosts/timer/approach.h); a few deadlines passed
// run at once; after a longer stall they fold into one request and are counted lost.
// Lateness is measured from the deadline to the tick's first line write reaching the lines.
#include "platform/hosts/timer/timerThread.h"
#include <pthread.h>
#include <sched.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include "platform/control/lanEvents.h"
#include "platform/control/loopRate.h"
#include "platform/control/remote.h"
#include "platform/control/runControl.h"
#include "platform/hosts/timer/approach.h"
#include "platform/hosts/timer/catchUp.h"
#include "platform/hosts/timer/latencyHistogram.h"
#include "platform/hosts/timer/realtime.h"
#include "platform/hosts/timer/spinMargin.h"
#include "platform/machine/i8259.h"
#include "platform/machine/lines.h"
#include "platform/machine/timing.h"
#include "platform/support/monotonic.h"
#include "platform/support/timeSeconds.h"

namespace {
constexpr uint64_t firstPollNs = 20000;        //a waiting request is looked at after 20 us, then less often
constexpr size_t threadStackBytes = 256 * 1024; //a tick runs the sequencer and the sinks: a small stack, locked in at once
constexpr size_t stackTouchBytes = 64 * 1024;   //faulted in before the clock starts

struct Run {
  uint32_t count = 0;
  uint32_t clockHz = 0;
  pthread_t thread{};
  bool joinable = false;
};

TimerOptions options;
Run run;
std::atomic<bool> stopRequested{false};
std::atomic<bool> running{false};
std::atomic<uint64_t> startNs{0};
std::atomic<uint64_t> gridOriginNs{0};  //deadline k is this + k periods
std::atomic<uint64_t> ticks{0};
std::atomic<uint64_t> lateTicks{0};
std::atomic<uint64_t> lostTicks{0};
std::atomic<uint64_t> catchupTicks{0};
std::atomic<uint64_t> marginNs{0};
std::atomic<bool> marginCapped{false};       //the margin learnt is beyond what the period allows
std::atomic<uint64_t> marginWantedNs{0};
std::atomic<uint64_t> latchedTicks{0};       //run ahead of their deadline, their writes let out at it
std::atomic<uint64_t> minIntervalNs{0};
std::atomic<uint64_t> minOnTimeIntervalNs{0};  //the same, leaving out the ticks of a catch-up
std::atomic<uint64_t> lastWakeNs{0};
std::atomic<uint64_t> firstLatenessNs{0};  //the run's first tick
LatencyHistogram lateness;      //deadline to the tick's first line write
LatencyHistogram wakeLateness;  //deadline to the wake-up (after the wait on the clock)
LatencyHistogram intervals;     //between the line writes of consecutive ticks
SpinMargin spinMargin;          //the timer thread's own
std::atomic<int> mode{-1};
std::atomic<bool> pinned{false};
bool memoryLocked = false;
bool memoryLockTried = false;
constexpr uint64_t noRestart = ~uint64_t(0);
std::atomic<uint64_t> restartAt{noRestart};  //a new origin for the deadline grid, taken at the next wake-up
std::atomic<void (*)()> restartAdopted{nullptr};  //told when that origin is taken, before its first tick
std::atomic<uint32_t> wakeWord{0};                //bumped to end a sleep early
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");
std::atomic<bool> gateOpen{true};
int startError = 0;
std::atomic<const TimerInput*> input{nullptr};   //a trigger's descriptor, waited on in the sleeps
std::atomic<int> wakeFd{-1};                      //eventfd: ends a sleep that waits on the input too
thread_local bool onTimerThread = false;
constexpr uint64_t badInputNs = 100'000'000;      //an input that failed is looked at again after this
constexpr uint64_t peekEveryNs = 4'000;           //the input looked at this often while waiting on the clock
int badFd = -1;                                   //the timer thread's own
uint64_t badUntilNs = 0;
const TimerInput* watching = nullptr;             //the timer thread's own: the input it told it watches

bool restartWaiting() { return restartAt.load(std::memory_order_relaxed) != noRestart; }

//An absolute sleep on CLOCK_MONOTONIC that a grid restart ends early: a futex wait with an
//absolute timeout (the same hrtimer as clock_nanosleep), on a word the restart bumps, so
//no wake can fall between the look at the request and the sleep.
void futexSleepUntil(uint64_t ns) {
  timespec ts{time_t(ns / 1000000000u), long(ns % 1000000000u)};
  for (;;) {
    uint32_t seen = wakeWord.load();
    if (restartWaiting() || stopRequested.load(std::memory_order_relaxed)) return;
    long r = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                     seen, &ts, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (r != 0 && errno == ETIMEDOUT) return;
  }
}

//the input to wait on now, and the fd it names (-1: none, or one that failed a moment ago)
int inputFd(const TimerInput*& in) {
  in = input.load(std::memory_order_acquire);
  if (in != watching) {   //taken over, or given back
    if (watching && watching->watched) watching->watched(false);
    watching = in;
    if (in && in->watched) in->watched(true);
  }
  int fd = in ? in->fd() : -1;
  if (fd >= 0 && fd == badFd && monotonicNs() < badUntilNs) return -1;
  return fd;
}

void drainWake(int fd) {
  uint64_t count;
  if (read(fd, &count, sizeof count) < 0) {
  }
}

//one look at the input: true when it failed (POLLERR, POLLHUP: a request that went away)
bool inputFailed(const pollfd& p, int fd, uint64_t now) {
  if (!(p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  badFd = fd;
  badUntilNs = now + badInputNs;
  return true;
}

//The same sleep waiting on the input's descriptor and the wake eventfd too: an edge is taken
//on this thread (ready) at once, and the sleep goes on unless the edge restarted the grid.
void sleepUntil(uint64_t ns) {
  const TimerInput* in = nullptr;
  int fd = inputFd(in);
  int wake = wakeFd.load(std::memory_order_relaxed);
  if (fd < 0 || wake < 0) return futexSleepUntil(ns);
  for (;;) {
    if (restartWaiting() || stopRequested.load(std::memory_order_relaxed)) return;
    uint64_t now = monotonicNs();
    if (now >= ns) return;
    timespec rel{time_t((ns - now) / 1000000000u), long((ns - now) % 1000000000u)};
    pollfd p[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};
    int r = ppoll(p, 2, &rel, nullptr);
    if (r == 0) return;
    if (r < 0) {
      if (errno == EINTR) continue;
      return futexSleepUntil(ns);
    }
    if (p[0].revents & POLLIN) drainWake(wake);
    if (inputFailed(p[1], fd, now)) return futexSleepUntil(ns);
    if (p[1].revents & POLLIN) in->ready(fd);
  }
}

//while waiting on the clock: an edge now and then, without a sleep
void peekInput() {
  const TimerInput* in = nullptr;
  int fd = inputFd(in);
  if (fd < 0) return;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) != 1 || inputFailed(p, fd, monotonicNs())) return;
  if (p.revents & POLLIN) in->ready(fd);
}

void wakeSleeper() {
  if (onTimerThread) return;  //from its own flow (an edge it took): it looks at the request before it sleeps
  wakeWord.fetch_add(1);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr, 0);
  int fd = wakeFd.load(std::memory_order_relaxed);
  uint64_t one = 1;
  if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
  }
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

inline void bump(std::atomic<uint64_t>& counter, uint64_t by = 1) {  //one writer: no locked instruction
  counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

bool waitEnds() { return stopRequested.load(std::memory_order_relaxed) || restartWaiting(); }

// Wait on the clock up to the deadline, or until asked to restart (and, unless a tick is held,
// to stop); the last stretch reads the clock back to back, so the deadline is met within one read.
// yield: until then the CPU goes to any other real-time thread of this priority between reads
// (another instrument's timer on this CPU), as a run's first tick waits its last millisecond.
constexpr uint64_t closeInNs = 2000;
uint64_t spinTo(uint64_t deadline, bool holding = false, bool yield = false) {
  uint64_t now = monotonicNs();
  bool peek = input.load(std::memory_order_relaxed) != nullptr;
  uint64_t nextPeek = now + peekEveryNs;
  while (now + closeInNs < deadline && !(holding ? restartWaiting() : waitEnds())) {
    if (yield) sched_yield();
    else cpuRelax();
    now = monotonicNs();
    if (peek && now >= nextPeek) {
      peekInput();
      nextPeek = now + peekEveryNs;
    }
  }
  while (now < deadline && !(holding ? restartWaiting() : waitEnds())) now = monotonicNs();
  return now;
}

// The margin learns from how late, after its target, the thread stood ready at the clock.
void learnMargin(uint64_t target, uint64_t readyNs) {
  spinMargin.sleptLate(readyNs, readyNs > target ? readyNs - target : 0);
  marginNs.store(spinMargin.margin(), std::memory_order_relaxed);
  marginCapped.store(spinMargin.capped(), std::memory_order_relaxed);
  marginWantedNs.store(spinMargin.wanted(), std::memory_order_relaxed);
}

// Sleep to the margin before the deadline (to the deadline itself without one); the wake-up
// time, and in *slept the target of the sleep (0: already past it, no sleep to learn from).
uint64_t sleepToMargin(uint64_t deadline, bool spin, uint64_t* slept) {
  uint64_t margin = spin ? spinMargin.margin() : 0;
  uint64_t target = deadline > margin ? deadline - margin : 0;
  uint64_t now = monotonicNs();
  *slept = 0;
  if (now >= target) return now;
  sleepUntil(target);
  *slept = target;
  return monotonicNs();
}

// Without the latch: sleep to the margin, then wait on the clock.
uint64_t waitFor(uint64_t deadline, bool spin) {
  uint64_t target = 0;
  uint64_t now = sleepToMargin(deadline, spin, &target);
  if (spin && target) learnMargin(target, now);
  return now < deadline ? spinTo(deadline) : now;
}

// A request that waits (masked, or behind one in service) is delivered on this thread soon
// after it becomes deliverable; false when asked to stop.
bool deliverWaitingUntil(uint64_t until, uint64_t periodNs) {
  for (uint64_t poll = firstPollNs; irqWaiting(); poll = poll < periodNs ? poll * 2 : poll) {
    uint64_t now = monotonicNs();
    if (now >= until) break;
    sleepUntil(now + poll < until ? now + poll : until);
    if (stopRequested.load(std::memory_order_relaxed)) return false;
    if (restartWaiting()) break;
    deliverPendingIrqs();
  }
  return true;
}

void touchStack() {
  volatile char pages[stackTouchBytes];
  for (size_t i = 0; i < sizeof pages; i += 4096) pages[i] = 0;
}

void setUp() {
  onTimerThread = true;
  badFd = -1;
  pthread_setname_np(pthread_self(), "zotrel-timer");
  if (options.cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(options.cpu, &one);
    pinned.store(pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0);
  }
  mode.store(int(makeThisThreadRealtime(timerPriority)));
  touchStack();
}

// One tick: raise IRQ 0 and measure it at its first line write.
void lower(std::atomic<uint64_t>& least, uint64_t gap) {
  uint64_t now = least.load(std::memory_order_relaxed);
  if (now == 0 || gap < now) least.store(gap ? gap : 1, std::memory_order_relaxed);
}

void measure(uint64_t deadline, uint64_t woke, uint64_t wrote, uint64_t periodNs, bool caughtUp, uint64_t& previousWrite) {
  wakeLateness.record(woke > deadline ? woke - deadline : 0);
  uint64_t at = wrote ? wrote : woke;
  uint64_t late = at > deadline ? at - deadline : 0;
  lateness.record(late);
  if (late > periodNs) bump(lateTicks);
  if (ticks.load(std::memory_order_relaxed) == 1) firstLatenessNs.store(late, std::memory_order_relaxed);
  if (wrote && previousWrite) {
    uint64_t gap = wrote - previousWrite;
    intervals.record(gap);
    lower(minIntervalNs, gap);
    if (!caughtUp) lower(minOnTimeIntervalNs, gap);
  }
  if (wrote) previousWrite = wrote;
}

// A tick whose deadline has come: its writes reach the lines as they are made.
void tick(uint64_t deadline, uint64_t woke, uint64_t periodNs, bool caughtUp, uint64_t& previousWrite) {
  bump(ticks);
  armPortWriteStamp();
  raiseIrq(0);
  measure(deadline, woke, takePortWriteStamp(), periodNs, caughtUp, previousWrite);
}

// A tick ahead of its deadline: run now with the latch holding its writes, which go out at the
// deadline (at once when asked to restart the grid: the lines follow the machine). A stop
// waits for it: a tick that ran is one whose deadline came.
void latchedTick(uint64_t deadline, uint64_t target, uint64_t periodNs, uint64_t& previousWrite) {
  bump(ticks);
  bump(latchedTicks);
  holdLines(deadline);
  armPortWriteStamp();
  raiseIrq(0);
  bool wrote = takePortWriteStamp() != 0;
  if (target) learnMargin(target, monotonicNs());
  uint64_t woke = spinTo(deadline, true);
  uint64_t released = releaseLines(woke);
  lastWakeNs.store(released, std::memory_order_relaxed);
  measure(deadline, woke, wrote ? released : 0, periodNs, false, previousWrite);
}

// timer thread: the interrupt context itself; every IRQ handler, port write and line sink runs from here
void* tickLoop(void*) {
  setUp();
  const bool spin = options.spin != TimerSpin::off;
  DeadlineGrid grid{monotonicNs(), run.count, run.clockHz};  //the clock starts here, with the thread in place
  const uint64_t periodNs = deadlineAt(DeadlineGrid{0, run.count, run.clockHz}, 1);
  const uint64_t bound = catchUpTicks(options.catchupNs, run.count, run.clockHz);
  spinMargin.start(grid.originNs, periodNs, options.spin == TimerSpin::automatic, options.spinNs);
  marginNs.store(spin ? spinMargin.margin() : 0);
  marginCapped.store(spin && spinMargin.capped());
  marginWantedNs.store(spin ? spinMargin.wanted() : 0);
  startNs.store(grid.originNs);
  gridOriginNs.store(grid.originNs);
  lastWakeNs.store(grid.originNs);
  uint64_t previousWrite = 0;
  bool approached = false;  //the deadline ahead was neared from far off: the run's first tick at its instant
  uint64_t k = 1;  //the next deadline to be ticked or counted lost
  while (!stopRequested.load(std::memory_order_relaxed)) {
    uint64_t restart = restartAt.exchange(noRestart, std::memory_order_relaxed);
    if (restart != noRestart) {
      grid.originNs = restart, k = 1, previousWrite = 0, approached = false;
      gridOriginNs.store(restart, std::memory_order_relaxed);
      if (auto adopted = restartAdopted.exchange(nullptr)) adopted();
    }
    uint64_t deadline = deadlineAt(grid, k);
    uint64_t now = monotonicNs();
    bool overdue = now >= deadline;
    if (!overdue) {
      if (!deliverWaitingUntil(deadline - (spin ? spinMargin.margin() : 0), periodNs)) break;
      bool open = gateOpen.load(std::memory_order_relaxed);
      SleepStep step = sleepStep(monotonicNs(), deadline, periodNs, spin && open ? spinMargin.margin() : 0);
      if (step.approach) {   //a far deadline: a period before it first, so that its own sleep is a tick's
        sleepUntil(step.untilNs);
        approached = true;
        continue;
      }
      uint64_t target = 0;
      if (approached && spin && open) {   //its last stretch on the clock: no sleep to wake late from
        FirstTickWait wait = firstTickWait(monotonicNs(), deadline, spinMargin.margin());
        if (wait.sleepUntilNs > monotonicNs()) sleepUntil(wait.sleepUntilNs);
        //without real-time scheduling a yield may lose the CPU for a time slice: the plain wait there
        now = spinTo(wait.spinUntilNs, false, mode.load(std::memory_order_relaxed) == int(RealtimeMode::fifo));
      } else {
        now = spin && open ? sleepToMargin(deadline, true, &target) : waitFor(deadline, false);
      }
      approached = false;
      if (stopRequested.load(std::memory_order_relaxed)) break;
      if (restartWaiting()) continue;  //woken for a new grid: this deadline is gone
      if (now < deadline) {   //ahead of the deadline, the gate open: the tick runs now, its writes held
        latchedTick(deadline, target, periodNs, previousWrite);
        k = k + 1;
        continue;
      }
      if (spin && open && target) learnMargin(target, now);
    }
    lastWakeNs.store(now, std::memory_order_relaxed);
    if (!gateOpen.load(std::memory_order_relaxed)) {
      k = deadlinesPassed(grid, now) + 1;  //a closed gate lets the deadlines go by
      previousWrite = 0;
      continue;
    }
    WakePlan plan = planWake(grid, k, now, bound);
    if (plan.folded) {
      bump(lostTicks, plan.lost);
      deadline = deadlineAt(grid, deadlinesPassed(grid, now));  //the request raised now is the latest one
    } else if (overdue) {
      bump(catchupTicks);
    }
    tick(deadline, now, periodNs, overdue && !plan.folded, previousWrite);
    k = plan.next;
  }
  //stopped after a release held up past later deadlines (the thread preempted in its wait): the
  //run ends at the last deadline it answered for, as those after it were neither due to a wake-up
  //nor folded (a catch-up would have ticked them)
  if (deadlinesPassed(grid, lastWakeNs.load(std::memory_order_relaxed)) >= k)
    lastWakeNs.store(deadlineAt(grid, k) - 1, std::memory_order_relaxed);
  if (watching && watching->watched) watching->watched(false);  //the input's watcher takes it back
  watching = nullptr;
  return nullptr;
}

void stopTicking() {
  if (!run.joinable) return;
  stopRequested.store(true);
  wakeSleeper();   //a sleep to a far first tick (a trigger's delay) ends now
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
  for (auto* counter : {&ticks, &lateTicks, &lostTicks, &catchupTicks, &minIntervalNs, &minOnTimeIntervalNs, &marginNs,
                        &firstLatenessNs, &latchedTicks, &marginWantedNs})
    counter->store(0);
  marginCapped.store(false);
  lateness.clear();
  wakeLateness.clear();
  intervals.clear();
  stopRequested.store(false);
  restartAt.store(noRestart);
  restartAdopted.store(nullptr);
  gateOpen.store(true);
  uint64_t now = monotonicNs();  //until the thread takes its own start
  startNs.store(now);
  lastWakeNs.store(now);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, threadStackBytes);
  int error = pthread_create(&run.thread, &attr, tickLoop, nullptr);
  pthread_attr_destroy(&attr);
  if (error != 0) {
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
  f.lostTicks = lostTicks.load();
  f.catchupTicks = catchupTicks.load();
  f.marginNs = marginNs.load();
  f.minIntervalNs = minIntervalNs.load();
  f.minOnTimeIntervalNs = minOnTimeIntervalNs.load();
  f.wakeP99Ns = wakeLateness.percentile(0.99);
  f.marginCapped = marginCapped.load();
  return f;
}

const TimerDriver driver{startTicking, stopTicking, figures};

struct JoinAtExit {  //should teardown not have run, no thread outlives the program's data
  ~JoinAtExit() { stopTicking(); }
} joinAtExit;

const char* spinName() {
  switch (options.spin) {
    case TimerSpin::off: return "off";
    case TimerSpin::fixed: return "fixed";
    default: return "auto";
  }
}
}  // namespace

uint64_t deadlineNs(uint64_t startNs, uint64_t k, uint32_t count, uint32_t clockHz) {
  return deadlineAt(DeadlineGrid{startNs, count, clockHz}, k);
}

void configureTimerThread(const TimerOptions& o) { options = o; }

void timerRestartGrid(uint64_t atNs) { restartAt.store(atNs, std::memory_order_relaxed); }

bool timerFirstTickAt(uint64_t atNs, void (*adopted)()) {
  if (!running.load() || run.count == 0) return false;
  uint64_t periodNs = deadlineNs(0, 1, run.count, run.clockHz);
  uint64_t now = monotonicNs();
  //an instant more than a period gone would come out as a burst of overdue ticks: start now;
  //one to come (a trigger's delay, the next timed run) is slept to, no tick before it
  if (atNs + periodNs < now) atNs = now;
  restartAdopted.store(adopted);
  timerRestartGrid(atNs - periodNs);  //its first deadline, k = 1, is the instant asked for
  wakeSleeper();
  return true;
}

void timerWatchInput(const TimerInput* in) {
  if (in && wakeFd.load() < 0) wakeFd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  input.store(in, std::memory_order_release);
  wakeSleeper();  //a sleep under way looks again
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

uint64_t timerElapsedNs() { return lastWakeNs.load() - startNs.load(); }

uint64_t timerStartNs() { return startNs.load(); }

namespace {
[[gnu::format(printf, 2, 3)]] void appendf(std::string& text, const char* format, ...) {
  char piece[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  if (n > 0) text.append(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
}
}  // namespace

std::string timerStatsJson() {
  std::string text;
  TimerFigures t = figures();
  uint64_t machineOffset = monotonicNs() - machineNs();  //CLOCK_MONOTONIC at the recordings' time 0
  uint64_t origin = gridOriginNs.load();
  double periodNs = t.periodDen ? double(t.periodNum) * 1e9 / double(t.periodDen) : 0.0;
  uint64_t elapsedNs = timerElapsedNs();
  LoopFigures loop = loopFigures();
  if (loop.running) {   //the software loop: a tick each pass, the figures its own
    t.ticks = loop.ticks;
    elapsedNs = loop.elapsedNs;
    periodNs = loop.ticks ? double(loop.elapsedNs) / double(loop.ticks) : 0.0;
  }
  double ticksPerSecond = elapsedNs ? double(t.ticks) * 1e9 / double(elapsedNs) : 0.0;
  RunFigures r = runFigures();
  appendf(text, "{\n  \"refused_peers\": %lld,\n", (long long)std::max<int64_t>(remoteRefusedPeers(), 0));
  appendf(text, "  \"recording_drops\": %llu,\n", (unsigned long long)lineSinkDrops());
  appendf(text, "  \"runs\": %llu,\n  \"triggers_seen\": %llu,\n  \"triggers_ignored\": %llu,\n"
               "  \"trigger_to_change_last_ns\": %llu,\n  \"trigger_to_change_max_ns\": %llu,\n",
               (unsigned long long)r.runsCompleted, (unsigned long long)r.triggersSeen,
               (unsigned long long)r.triggersIgnored, (unsigned long long)r.lastStartNs, (unsigned long long)r.maxStartNs);
  LanFigures lan = lanFigures();
  appendf(text, "  \"lan_events_seen\": %llu,\n  \"lan_events_used\": %llu,\n  \"lan_events_late\": %llu,\n"
               "  \"lan_events_ignored\": %llu,\n  \"timeline_start\": \"%s\",\n",
               (unsigned long long)lan.seen, (unsigned long long)lan.used, (unsigned long long)lan.late,
               (unsigned long long)lan.ignored, secondsNsText(r.timelineStartNs).c_str());
  TimelineStart starts[timelineStartsKept];
  int held = timelineStarts(starts, timelineStartsKept);
  text += "  \"timeline_runs\": [";
  for (int i = 0; i < held; ++i)
    appendf(text, "%s{\"instant\": \"%s\", \"to_change_ns\": %llu}", i ? ", " : "",
            secondsNsText(starts[i].instantNs).c_str(), (unsigned long long)starts[i].toChangeNs);
  text += "],\n";
  appendf(text,
               "  \"mode\": \"%s\",\n"
               "  \"ticks_per_second\": %.1f,\n"
               "  \"count\": %llu,\n"
               "  \"clock_hz\": %llu,\n"
               "  \"period_ns\": %.3f,\n"
               "  \"elapsed_ns\": %llu,\n"
               "  \"origin_machine_ns\": %lld,\n"
               "  \"ticks\": %llu,\n"
               "  \"late_ticks\": %llu,\n"
               "  \"lost_ticks\": %llu,\n"
               "  \"catchup_ticks\": %llu,\n"
               "  \"lateness_measured\": \"deadline to port write\",\n"
               "  \"lateness_ns\": {\"p50\": %.1f, \"p99\": %.1f, \"p99_9\": %.1f, \"max\": %.0f},\n"
               "  \"first_tick_lateness_ns\": %llu,\n"
               "  \"wake_lateness_ns\": {\"p50\": %.1f, \"p99\": %.1f, \"p99_9\": %.1f, \"max\": %.0f},\n"
               "  \"min_interval_ns\": %llu,\n"
               "  \"min_interval_outside_catchup_ns\": %llu,\n"
               "  \"interval_ns\": {\"p0_1\": %.1f, \"p50\": %.1f, \"p99_9\": %.1f, \"max\": %.0f},\n"
               "  \"margin_ns\": %llu,\n"
               "  \"margin_wanted_ns\": %llu,\n"
               "  \"margin_capped\": %s,\n"
               "  \"margin_share\": %.3f,\n"
               "  \"latched_ticks\": %llu,\n"
               "  \"spin\": \"%s\",\n"
               "  \"catchup_bound_ns\": %llu,\n"
               "  \"cpu\": %d,\n"
               "  \"scheduling\": \"%s\",\n"
               "  \"memory_locked\": %s\n"
               "}\n",
               loop.running ? "software loop" : "timer", ticksPerSecond,
               (unsigned long long)t.periodNum, (unsigned long long)t.periodDen, periodNs,
               (unsigned long long)elapsedNs, (long long)(origin - machineOffset), (unsigned long long)t.ticks,
               (unsigned long long)t.lateTicks, (unsigned long long)t.lostTicks, (unsigned long long)t.catchupTicks,
               t.p50Ns, t.p99Ns, t.p999Ns, t.maxNs, (unsigned long long)firstLatenessNs.load(), wakeLateness.percentile(0.5), wakeLateness.percentile(0.99),
               wakeLateness.percentile(0.999), double(wakeLateness.max()), (unsigned long long)t.minIntervalNs,
               (unsigned long long)t.minOnTimeIntervalNs,
               intervals.percentile(0.001), intervals.percentile(0.5), intervals.percentile(0.999),
               double(intervals.max()), (unsigned long long)t.marginNs, (unsigned long long)marginWantedNs.load(),
               marginCapped.load() ? "true" : "false", periodNs > 0 && !loop.running ? double(t.marginNs) / periodNs : 0.0,
               (unsigned long long)latchedTicks.load(), spinName(),
               (unsigned long long)options.catchupNs, pinned.load() ? options.cpu : -1, timerRealtimeMode(),
               memoryLocked ? "true" : "false");
  return text;
}

// A FIFO opened at start-up is non-blocking: a reader that takes nothing is waited for a
// second, no more. A regular file is emptied and written from its start.
int writeTimerStats(int fd) {
  std::string text = timerStatsJson();
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  bool regular = S_ISREG(st.st_mode);
  if (regular && ftruncate(fd, 0) != 0) return errno;
  size_t done = 0;
  int waits = 0;
  while (done < text.size()) {
    ssize_t n = regular ? pwrite(fd, text.data() + done, text.size() - done, off_t(done))
                        : write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waits++ < 10) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += size_t(n);
  }
  return 0;
}
