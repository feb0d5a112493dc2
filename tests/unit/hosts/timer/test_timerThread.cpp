// The timer thread: exact deadlines, the lateness histogram, a real run that loses no tick,
// requests delivered on the thread only, and COPY in timer mode.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "output/consoleHooks.h"
#include "output/intervalTimer.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/hosts/timer/latencyHistogram.h"
#include "platform/hosts/timer/spinMargin.h"
#include "platform/hosts/timer/timerThread.h"
#include "platform/machine/devices.h"
#include "platform/machine/i8259.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/timing.h"
#include "platform/support/monotonic.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"
#include "tests/support/systemReset.h"

namespace {
void programCounter0(uint16_t count) {
  outportb(0x77, 0x36);
  outportb(0x71, uint8_t(count & 0xFF));
  outportb(0x71, uint8_t(count >> 8));
}

std::atomic<int> handlerCalls{0};
std::atomic<int> callsOffTimerThread{0};
std::thread::id mainThread;
void countingHandler() {
  ++handlerCalls;
  if (std::this_thread::get_id() == mainThread) ++callsOffTimerThread;
  outportb(0x00, 0x20);
}

class TimerThread : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    installTimerThread();
    mainThread = std::this_thread::get_id();
    handlerCalls = 0;
    callsOffTimerThread = 0;
    setvect(0x08, countingHandler);
  }
  void TearDown() override {
    stopTimerThread();
    configureTimerThread(TimerOptions{});
    setPortLog(nullptr);
  }
};
}  // namespace

TEST(Deadlines, StayExactOverHours) {
  //0.1 ms at 2.4576 MHz: 245 counts, 99690.755... ns; after 2457600 ticks exactly 245 s
  EXPECT_EQ(deadlineNs(0, 1, 245, 2457600), 99690u);
  EXPECT_EQ(deadlineNs(0, 2457600, 245, 2457600), 245000000000u);
  //ten hours at 20 ms (49152 counts): 1.8 million ticks, 36000 s to the ns
  EXPECT_EQ(deadlineNs(7, 1800000, 49152, 2457600), 36000000000000u + 7);
  //every step is the period rounded down or up, never drifting
  uint64_t previous = deadlineNs(0, 1000000, 199, 1996800);
  for (uint64_t k = 1000001; k < 1000100; ++k) {
    uint64_t d = deadlineNs(0, k, 199, 1996800);
    EXPECT_TRUE(d - previous == 99659 || d - previous == 99660) << k;
    previous = d;
  }
}

TEST(LatencyHistogramTest, BucketsCoverEveryValueOnce) {
  for (uint64_t v : {0ull, 1ull, 63ull, 64ull, 65ull, 127ull, 128ull, 1000ull, 99999ull, 1ull << 40, ~0ull}) {
    int b = LatencyHistogram::bucketOf(v);
    EXPECT_LE(LatencyHistogram::bucketLow(b), v) << v;
    EXPECT_LT(v - LatencyHistogram::bucketLow(b), LatencyHistogram::bucketWidth(b)) << v;
    EXPECT_LT(b, LatencyHistogram::bucketCount);
  }
}

TEST(LatencyHistogramTest, PercentilesOfAKnownSpread) {
  static LatencyHistogram h;
  h.clear();
  for (uint64_t v = 1; v <= 10000; ++v) h.record(v * 10);  //10 ns .. 100 us, uniform
  EXPECT_EQ(h.count(), 10000u);
  EXPECT_EQ(h.max(), 100000u);
  EXPECT_NEAR(h.percentile(0.50), 50000, 50000 * 0.02);
  EXPECT_NEAR(h.percentile(0.99), 99000, 99000 * 0.02);
  EXPECT_NEAR(h.percentile(0.999), 99900, 99900 * 0.02);
  EXPECT_LE(h.percentile(1.0), 100000);
}

// by nearest rank: of 100 values the 99th is p99 and only the largest is p100
TEST(LatencyHistogramTest, PercentilesOfAHundredValuesByNearestRank) {
  static LatencyHistogram h;
  h.clear();
  for (uint64_t v = 1; v <= 100; ++v) h.record(v);  //each in a bucket of its own
  struct Case { double q; double value; } cases[] = {{0.0, 1}, {0.01, 1}, {0.07, 7}, {0.5, 50}, {0.99, 99}, {0.999, 100}, {1.0, 100}};
  for (const Case& c : cases) EXPECT_EQ(h.percentile(c.q), c.value) << c.q;
  EXPECT_EQ(nearestRank(0.99, 1), 0u);
  EXPECT_EQ(nearestRank(0.5, 0), 0u);
}

TEST_F(TimerThread, RealRunAtOneMillisecondAccountsForEveryDeadline) {
  //a catch-up bound of 1 s: a stall of the machine (a loaded host, a VM not scheduled) passes
  //1 ms, and would fold deadlines at the default bound however right the timer is; up to 1 s
  //every overdue deadline is a tick, so a deadline missing here is the timer's own loss
  TimerOptions catchUpAll;
  catchUpAll.catchupNs = 1'000'000'000;
  configureTimerThread(catchUpAll);
  programCounter0(2457);  //4095/4096 ms at 2.4576 MHz
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  TimerFigures running = timerFigures();
  stopTimerThread();
  TimerFigures f = timerFigures();
  EXPECT_TRUE(running.running);
  EXPECT_FALSE(f.running);
  EXPECT_EQ(f.periodNum, 2457u);
  EXPECT_EQ(f.periodDen, 2457600u);
  //the deadlines that had passed by the last wake-up: each is a tick, except those still
  //overdue behind that wake-up, no more than its own lateness covers (never the sum of all
  //latenesses, which is what a timer that loses the late part of each period would lose)
  double periodNs = 2457.0 * 1e9 / 2457600.0;
  uint64_t elapsed = timerElapsedNs();
  uint64_t due = uint64_t(double(elapsed) / periodNs);
  while (deadlineNs(0, due + 1, 2457, 2457600) <= elapsed) ++due;
  while (due > 0 && deadlineNs(0, due, 2457, 2457600) > elapsed) --due;
  //a fold would count the deadline after it at once, and one overdue deadline may wait
  EXPECT_LE(f.ticks, due) << "a tick before its deadline";
  EXPECT_LE(f.ticks + f.lostTicks, due + 1) << "more ticks and lost ones than deadlines";
  EXPECT_GE(f.ticks + f.lostTicks + 1, due) << "deadlines neither ticked nor counted lost: "
                                            << due - f.ticks - f.lostTicks;
  EXPECT_EQ(f.lostTicks, 0u) << "a deadline folded within the catch-up bound";
  EXPECT_GE(f.ticks + 1, due) << "deadlines that raised no tick: " << due - f.ticks;
  EXPECT_GT(f.ticks, 1000u);
  EXPECT_EQ(uint64_t(handlerCalls.load()), f.ticks);  //every request reached vector 08h
  EXPECT_EQ(callsOffTimerThread, 0);
  EXPECT_LE(f.p50Ns, f.p99Ns);
  EXPECT_LE(f.p99Ns, f.p999Ns);
  EXPECT_LE(f.p999Ns, f.maxNs);
  std::printf("ticks %llu, lost %llu, late %llu, lateness p50 %.0f p99 %.0f p99.9 %.0f max %.0f ns, %s%s\n",
              (unsigned long long)f.ticks, (unsigned long long)f.lostTicks, (unsigned long long)f.lateTicks, f.p50Ns, f.p99Ns, f.p999Ns, f.maxNs,
              timerRealtimeMode(), timerMemoryLocked() ? ", memory locked" : "");
}

TEST_F(TimerThread, WaitingRequestComesOnTheThreadOnceUnmasked) {
  outportb(0x02, 0x01);
  programCounter0(2457);
  for (int i = 0; i < 2000 && !irqWaiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(handlerCalls, 0);
  ASSERT_TRUE(irqWaiting());
  outportb(0x02, 0x00);
  for (int i = 0; i < 2000 && handlerCalls == 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  EXPECT_GE(handlerCalls, 1);
  EXPECT_EQ(callsOffTimerThread, 0);
}

TEST_F(TimerThread, ControlWordStopsCounterZeroUntilItsCount) {
  programCounter0(2457);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  outportb(0x77, 0x36);
  EXPECT_FALSE(timerFigures().running);
  int calls = handlerCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(handlerCalls, calls);
  outportb(0x71, 0x99);
  outportb(0x71, 0x09);
  EXPECT_TRUE(timerFigures().running);
}

TEST_F(TimerThread, StatsAreWrittenAsJson) {
  programCounter0(24576);  //10 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  stopTimerThread();
  std::string path = scratchDir() + "/stats.json";
  {  // an older, longer file there is emptied first
    std::ofstream old(path);
    old << std::string(8000, '~');
  }
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(writeTimerStats(fd), 0);
  close(fd);
  std::string json = readAll(path);
  for (const char* key : {"\"count\": 24576", "\"clock_hz\": 2457600", "\"period_ns\": 10000000.000", "\"ticks\": ",
                          "\"late_ticks\": ", "\"lost_ticks\": ", "\"catchup_ticks\": ", "\"margin_ns\": ",
                          "\"margin_wanted_ns\": ", "\"margin_capped\": ", "\"margin_share\": 0.0", "\"latched_ticks\": ",
                          "\"min_interval_ns\": ", "\"interval_ns\": {", "\"wake_lateness_ns\": {",
                          "\"lateness_measured\": \"deadline to port write\"", "\"p50\": ", "\"p99\": ", "\"p99_9\": ", "\"max\": "})
    EXPECT_NE(json.find(key), std::string::npos) << key << " in\n" << json;
  EXPECT_EQ(json.find('~'), std::string::npos) << "the older file's bytes remain";
  EXPECT_EQ(json.back(), '\n');
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[0]);  // a reader that went: told, not waited for (SIGPIPE as the program has it)
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(writeTimerStats(pipeFds[1]), EPIPE);
  close(pipeFds[1]);
}

namespace {
std::mutex logLock;
std::vector<std::pair<int, uint8_t>> writes;  //out accesses of ports 0x40 and 0x32
void logWrites(uint64_t, bool out, int port, uint8_t value) {
  if (!out || (port != 0x40 && port != 0x32)) return;
  std::lock_guard<std::mutex> hold(logLock);
  writes.push_back({port, value});
}
size_t writeCount() {
  std::lock_guard<std::mutex> hold(logLock);
  return writes.size();
}

InterruptHandler machineCopy = nullptr;
size_t copyBegin = 0, copyEnd = 0;
uint64_t ticksBegin = 0, ticksEnd = 0;
void longCopy() {  //the machine's hard copy, and then a long print
  machineCopy();
  copyBegin = writeCount();
  ticksBegin = timerFigures().ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 10000 && timerFigures().ticks < ticksBegin + 3; ++i)  //a loaded machine
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ticksEnd = timerFigures().ticks;
  copyEnd = writeCount();
}
}  // namespace

TEST_F(TimerThread, CopyInTimerModeHoldsThePortsAndRestartsTheCycle) {
  //ch1: on 1 tick, off 20; ch2 empty
  PatternTable[1][0].store(0);
  PatternTable[2][0].store(19);
  PatternTable[3][0].store(~0);
  PatternTable[1][1].store(~0);
  std::string pattern = scratchDir() + "/copy_%d.png";
  installPlatformVectors(pattern.c_str());
  machineCopy = getvect(0x05);
  setvect(0x05, longCopy);
  installConsoleHooks();
  writes.clear();
  setPortLog(logWrites);
  long double period = 1.0L;
  startIntervalTimer(&period);
  outputEnabled.store(1);
  //a loaded machine may give the timer thread little of the first 100 ms, or of the 50 after
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 10000 && writeCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  callInterrupt(0x05);  //the keyboard poll found COPY
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 10000 && writeCount() <= copyEnd; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  outputEnabled.store(0);
  stopIntervalTimer();
  restoreConsoleHooks();
  stopTimerThread();
  setPortLog(nullptr);

  EXPECT_EQ(copyEnd, copyBegin) << "a tick wrote a port while the COPY handler ran";
  EXPECT_GT(ticksEnd, ticksBegin) << "no tick came during the COPY handler";
  ASSERT_GE(copyBegin, 2u);
  ASSERT_GT(writes.size(), copyEnd);
  uint8_t before = 0;
  for (size_t i = copyBegin; i-- > 0;)
    if (writes[i].first == 0x40) {
      before = writes[i].second;
      break;
    }
  ASSERT_EQ(writes[copyEnd].first, 0x40);
  uint8_t after = writes[copyEnd].second;
  EXPECT_NE(after & 0x10, before & 0x10) << "D4 not inverted: no new cycle";
  EXPECT_EQ(after & 0x01, 0x01) << "ch1 not back at entry 1";
}

namespace {
//the tick count once it has passed atLeast, or where it stood after 5 s: a loaded machine may
//hold the thread for tens of ms, and then the ticks come later (or fold), but they come
uint64_t ticksPassing(uint64_t atLeast) {
  uint64_t until = monotonicNs() + 5'000'000'000;
  uint64_t seen = timerFigures().ticks;
  while (seen <= atLeast && monotonicNs() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen = timerFigures().ticks;
  }
  return seen;
}
}  // namespace

TEST_F(TimerThread, GridRestartsAtAGivenTimeAndTheGateHoldsTicks) {
  programCounter0(2457);  //about 1 ms
  ASSERT_GT(ticksPassing(0), 0u);
  //a grid that begins 100 ms from now: nothing is due before it (taken at the thread's next wake-up)
  uint64_t origin = monotonicNs() + 100'000'000;
  timerRestartGrid(origin);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint64_t held = timerFigures().ticks;
  //each count read with the time after it: a count read before the origin has no tick of the new
  //grid in it, however long this thread waited between the reads
  uint64_t beforeOrigin = held;
  int reads = 0;
  for (;;) {
    uint64_t seen = timerFigures().ticks;
    if (monotonicNs() >= origin) break;
    beforeOrigin = seen, ++reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(reads, 0) << "no look at the ticks before the new grid began";
  EXPECT_EQ(beforeOrigin, held) << "a tick came before the new grid began";
  EXPECT_GT(ticksPassing(held + 10), held + 10) << "no ticks on the new grid";

  timerGate(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint64_t gated = timerFigures().ticks;
  int calls = handlerCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(timerFigures().ticks, gated);
  EXPECT_EQ(handlerCalls, calls);
  timerGate(true);
  EXPECT_GT(ticksPassing(gated + 5), gated + 5) << "no ticks once the gate opened";
}

namespace {
// a tick whose handler takes 5 ms, and stops the timer from inside: held ahead of its deadline,
// its release comes 5 ms late, after which the thread ends without another look at the clock;
// the figures then cover the deadlines it answered for, every one ticked or counted lost
std::atomic<bool> stallNext{false}, stalled{false};
void stallingHandler() {
  ++handlerCalls;
  if (stallNext.exchange(false)) {
    uint64_t until = monotonicNs() + 5'000'000;
    while (monotonicNs() < until) {
    }
    stopTimerThread();  //from its own handler: it ends after this tick
    stalled = true;
  }
  outportb(0x00, 0x20);
}
}  // namespace

TEST_F(TimerThread, AStopAfterALateReleaseEndsTheRunAtTheLastDeadlineItAnsweredFor) {
  setvect(0x08, stallingHandler);
  programCounter0(2457);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stallNext = true;
  for (int i = 0; i < 5000 && !stalled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(stalled.load());
  stopTimerThread();
  TimerFigures f = timerFigures();
  uint64_t elapsed = timerElapsedNs();
  uint64_t due = 0;
  while (deadlineNs(0, due + 1, 2457, 2457600) <= elapsed) ++due;
  EXPECT_GE(f.ticks + f.lostTicks + 1, due) << "deadlines neither ticked nor counted lost: " << due - f.ticks - f.lostTicks;
  EXPECT_LE(f.ticks + f.lostTicks, due + 1) << "more ticks and lost ones than deadlines";
}

namespace {
constexpr uint64_t handlerDelayNs = 300'000;
void slowWritingHandler() {  //300 us of work before the line write: lateness is counted to the write
  uint64_t until = monotonicNs() + handlerDelayNs;
  while (monotonicNs() < until) {
  }
  outportb(0x40, uint8_t(inportb(0x40) ^ 0x01));
  outportb(0x00, 0x20);
}
}  // namespace

TEST_F(TimerThread, LatenessIsMeasuredToThePortWrite) {
  setvect(0x08, slowWritingHandler);
  programCounter0(24576);  //10 ms
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  stopTimerThread();
  TimerFigures f = timerFigures();
  ASSERT_GE(f.ticks, 3u);
  // the tick may begin up to a margin before its deadline, its write held for the release: the
  // write then comes the handler's time after that begin, and the release no sooner
  EXPECT_GE(f.p50Ns, double(handlerDelayNs - learntCeilingNs(10'000'000)));
  EXPECT_GE(f.maxNs, double(handlerDelayNs - learntCeilingNs(10'000'000)));
  EXPECT_GT(f.minIntervalNs, 0u) << "no interval between consecutive port writes was measured";
}

namespace {
// Each tick writes its own number to the printer latch (bit 7: the edit seen), so every tick
// is one change, and change i is the write of tick i + 1.
std::atomic<bool> edited{false};
std::atomic<uint32_t> tickNumber{0};
void numberingHandler() {
  uint32_t k = ++tickNumber;
  outportb(0x40, uint8_t((edited.load() ? 0x80 : 0x00) | (k & 0x7F)));
  outportb(0x00, 0x20);
}

struct NoteSink : LineSink {
  const char* name() const override { return "notes"; }
  void change(uint64_t ns, LineLevels, LineLevels now) override {
    if (count < capacity) noted[count++] = {ns, now.printer};
  }
  static constexpr size_t capacity = 4096;
  struct Note {
    uint64_t ns;
    uint8_t printer;
  } noted[capacity];
  size_t count = 0;
};
}  // namespace

// The tick runs ahead of its deadline with its writes held: no write reaches the lines before
// the deadline of its tick, and an edit made meanwhile shows from the tick after at the latest:
// after the edit, at most one tick that had not seen it reaches the lines.
TEST_F(TimerThread, HeldTicksReachTheLinesAtTheirDeadlineAndAnEditATickLaterAtMost) {
  static NoteSink sink;
  sink.count = 0;
  edited = false;
  tickNumber = 0;
  addLineSink(&sink);
  TimerOptions catchUpAll;  //no fold: tick k is deadline k
  catchUpAll.catchupNs = 1'000'000'000;
  configureTimerThread(catchUpAll);
  setvect(0x08, numberingHandler);
  programCounter0(2457);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  edited = true;
  uint64_t editNs = machineNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  stopTimerThread();
  finishLineSinks();
  TimerFigures f = timerFigures();
  ASSERT_EQ(f.lostTicks, 0u);
  ASSERT_GT(sink.count, 20u);
  uint64_t machineZero = machineNs();
  machineZero = monotonicNs() - machineZero;  //read in this order: a deadline comes out early, never late
  size_t unseenAfter = 0, seen = 0;
  for (size_t i = 0; i < sink.count; ++i) {
    uint64_t deadline = deadlineNs(timerStartNs(), i + 1, 2457, 2457600) - machineZero;
    EXPECT_GE(sink.noted[i].ns, deadline) << "tick " << i + 1 << " reached the lines before its deadline";
    EXPECT_EQ(sink.noted[i].printer & 0x7F, (i + 1) & 0x7F) << "change " << i << " is not its tick's";
    bool editSeen = sink.noted[i].printer & 0x80;
    if (editSeen) ++seen;
    else if (sink.noted[i].ns > editNs) ++unseenAfter;
    if (i > 0 && (sink.noted[i - 1].printer & 0x80)) {
      EXPECT_TRUE(editSeen) << "change " << i;
    }
  }
  EXPECT_LE(unseenAfter, 1u) << "ticks without the edit reached the lines after it";
  EXPECT_GT(seen, 0u);
  std::printf("%zu changes, %llu ticks latched\n", sink.count, (unsigned long long)f.ticks);
}
