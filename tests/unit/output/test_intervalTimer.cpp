// The interval timer: counts and achieved periods at both clocks, the order of the port
// accesses at start and stop, the vector and the IRQ 0 mask put back.
// labels: threads
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "output/intervalTimer.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/machine/devices.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/timing.h"
#include "tests/support/systemReset.h"

namespace {
// Drives the start, stop and interrupt routines of the interval timer on the emulated machine and
// checks the ports, the vector and the saved state they leave. The port log turns each access into
// a line of text in this list, while a fake driver notes the count and clock it is started with.
// The log is attached just before the calls under test, so the preparation stays out of the
// expected sequences. The last test runs in a child process and checks that leaving through exit
// also stops the timer.
std::vector<std::string> accesses;

// Gives lines such as "out 71 60": direction, port, value, the last two in hex. The expected lists
// depend on this exact form.
void logAccess(uint64_t, bool out, int port, uint8_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%s %02X %02X", out ? "out" : "in", port, value);
  accesses.push_back(text);
}

struct Started {
  uint32_t count, clockHz;
};
std::vector<Started> starts;
// SetUp does not clear this count, so a test has to compare it with a value taken earlier.
int stops = 0;
// Only records the call and produces no ticks, so the port sequences stay the same from run to
// run.
void fakeStart(uint32_t count, uint32_t clockHz) { starts.push_back({count, clockHz}); }
void fakeStop() { ++stops; }
const TimerDriver fakeDriver{fakeStart, fakeStop, nullptr};

void machineHandler() {}

// Keeps the low byte only: 2457 is 0x0999 and gives "99", 24576 is 0x6000 and gives "00".
std::string hex2(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

class IntervalTimer : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    setTimerDriver(&fakeDriver);
    setvect(0x08, machineHandler);
    accesses.clear();
    starts.clear();
  }
  // The port log and the clock choice are global and would otherwise carry over into the next
  // test.
  void TearDown() override {
    setPortLog(nullptr);
    setBiosTimerClock19968(false);
  }
};

struct PeriodCase {
  bool        clock19968;
  long double requested;
  uint16_t    count;
  const char* shown;  // "%7.4Lf" of the achieved period, as the screen shows it
};

const PeriodCase periodCases[] = {
    {false, 10.0L, 24576, "10.0000"}, {false, 1.0L, 2457, " 0.9998"}, {false, 0.1L, 245, " 0.0997"},
    {false, 20.0L, 49152, "20.0000"}, {false, 2.5L, 6144, " 2.5000"},
    {true, 10.0L, 19968, "10.0000"},  {true, 1.0L, 1996, " 0.9996"},  {true, 0.1L, 199, " 0.0997"},
    {true, 20.0L, 39936, "20.0000"},  {true, 2.5L, 4992, " 2.5000"},
};
}  // namespace

TEST_F(IntervalTimer, CountAndAchievedPeriodAtBothClocks) {
  for (const PeriodCase& c : periodCases) {
    SCOPED_TRACE(std::string(c.clock19968 ? "1.9968 MHz, " : "2.4576 MHz, ") + std::to_string(double(c.requested)));
    setBiosTimerClock19968(c.clock19968);
    touchedIrqBits = 0;
    starts.clear();
    accesses.clear();
    setPortLog(logAccess);
    long double period = c.requested;
    // The period is passed by pointer because the start replaces the requested value with the
    // achieved one.
    startIntervalTimer(&period);
    setPortLog(nullptr);

    EXPECT_EQ(countsPer10ms, c.clock19968 ? 19968 : 24576);
    EXPECT_EQ(timerCount, c.count);
    // An exact comparison: the period handed back must be the one the whole count gives, not the
    // one asked for.
    EXPECT_EQ(period, c.count * 10.0L / countsPer10ms);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%7.4Lf", period);
    EXPECT_STREQ(shown, c.shown);
    //the count goes out low byte first, and the 8253 starts at clock / count
    EXPECT_NE(std::find(accesses.begin(), accesses.end(), "out 71 " + hex2(c.count)), accesses.end());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].count, c.count);
    // The clock in Hz is a hundred times the counts per 10 ms: 24576 gives 2457600.
    EXPECT_EQ(starts[0].clockHz, c.clock19968 ? 1996800u : 2457600u);
    stopIntervalTimer();
  }
}

TEST_F(IntervalTimer, ExactPeriodsStayExact) {
  for (bool clock : {false, true}) {
    setBiosTimerClock19968(clock);
    // These periods are whole counts at both clocks, 2.5 ms being 6144 or 4992, so rounding down
    // loses nothing.
    for (long double p : {10.0L, 2.5L, 20.0L}) {
      long double period = p;
      startIntervalTimer(&period);
      EXPECT_EQ(period, p);
      stopIntervalTimer();
    }
  }
  //1.0 ms at 2.4576 MHz is 4095/4096 ms
  setBiosTimerClock19968(false);
  // 2457 of 2457.6 counts reduces to 4095/4096, which binary floating point holds exactly.
  long double period = 1.0L;
  startIntervalTimer(&period);
  EXPECT_EQ(period, 4095.0L / 4096.0L);
  stopIntervalTimer();
}

struct MaskCase {
  const char* name;
  uint8_t slave, master;
  std::vector<std::string> start, stop;
};

TEST_F(IntervalTimer, PortOrderAtStartAndStopKeepsTheMaskFound) {
  // Start reads both masks to save them, sets bit 0 of the master mask while the counter is
  // programmed, then clears it to let IRQ 0 in. Stop masks IRQ 0 again and puts that bit back as
  // found, so the last write is 80 in the first case and 81 in the second.
  const MaskCase cases[] = {
      {"IRQ 0 unmasked before",
       0x5A,
       0x80,
       {"in 0A 5A", "in 02 80", "in 02 80", "out 02 81", "out 77 36", "out 71 00", "out 71 60", "in 02 81",
        "out 02 80"},
       {"in 02 80", "out 02 81", "in 02 81", "out 02 80"}},
      {"IRQ 0 masked before",
       0x00,
       0x81,
       {"in 0A 00", "in 02 81", "in 02 81", "out 02 81", "out 77 36", "out 71 00", "out 71 60", "in 02 81",
        "out 02 80"},
       {"in 02 80", "out 02 81", "in 02 81", "out 02 81"}},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Done before the log is attached, so these mask writes stay out of the start sequence.
    i8259SetMasks(c.slave, c.master);
    InterruptHandler before = getvect(0x08);
    setPortLog(logAccess);
    // 10 ms is 24576 counts, 0x6000, hence the bytes 00 and 60 on port 71.
    long double period = 10.0L;
    startIntervalTimer(&period);
    EXPECT_EQ(accesses, c.start);
    EXPECT_EQ(getvect(0x08), timerInterrupt);
    EXPECT_EQ(savedTimerVector, before);
    // The slave mask is the high byte: 0x5A and 0x80 are saved as 0x5A80.
    EXPECT_EQ(savedIrqMasks, c.slave * 256 + c.master);
    EXPECT_EQ(touchedIrqBits, 1);

    accesses.clear();
    stopIntervalTimer();
    EXPECT_EQ(accesses, c.stop);
    EXPECT_EQ(getvect(0x08), before);
    EXPECT_EQ(i8259Read(0x02), c.master);
    EXPECT_EQ(i8259Read(0x0A), c.slave);  //read once, never written
    EXPECT_EQ(touchedIrqBits, 0);
    setPortLog(nullptr);
  }
}

TEST_F(IntervalTimer, StopLeavesCounterZeroRunning) {
  long double period = 1.0L;
  int stopsBefore = stops;
  startIntervalTimer(&period);
  // The start may itself stop the driver, so the baseline is taken after it; from there
  // stopIntervalTimer must not add a stop.
  int stopsAfterStart = stops;
  stopIntervalTimer();
  EXPECT_EQ(stops, stopsAfterStart);
  EXPECT_LE(stopsBefore, stopsAfterStart);
}

TEST_F(IntervalTimer, InterruptIsOneTickThenEndOfInterrupt) {
  outputEnabled.store(1);
  setPortLog(logAccess);
  timerInterrupt();
  setPortLog(nullptr);
  ASSERT_EQ(accesses.size(), 4u);
  // Only direction and port are compared for the tick, as its values depend on the pattern. The
  // end of interrupt must come last and is compared in full.
  EXPECT_EQ(accesses[0].substr(0, 5), "in 40");
  EXPECT_EQ(accesses[1].substr(0, 6), "out 40");
  EXPECT_EQ(accesses[2].substr(0, 6), "out 32");
  EXPECT_EQ(accesses[3], "out 00 20");
}

// Relies on the outputs being off after set-up. The end of interrupt is still due, or the
// controller would hold back further IRQ 0 requests.
TEST_F(IntervalTimer, InterruptWithOutputsOffOnlyEndsTheInterrupt) {
  setPortLog(logAccess);
  timerInterrupt();
  setPortLog(nullptr);
  EXPECT_EQ(accesses, std::vector<std::string>{"out 00 20"});
}

namespace {
// Prints to stderr because the death test matches the child's stderr; a list filled in the child
// would never reach the parent.
void logCompact(uint64_t, bool out, int port, uint8_t value) {
  std::fprintf(stderr, "%s%02X=%02X ", out ? "o" : "i", port, value);
}
}  // namespace

TEST_F(IntervalTimer, ExitWithCodeOneStopsTheTimerToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  //a fresh process: only this start's exit handler
  // The log goes on after the start, so only the exit handler's accesses are printed. The anchored
  // pattern allows just the four of a stop: read 00, mask with 01, read 01, restore 00.
  EXPECT_EXIT(
      {
        i8259SetMasks(0x00, 0x00);
        long double period = 10.0L;
        startIntervalTimer(&period);
        setPortLog(logCompact);
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "^i02=00 o02=01 i02=01 o02=00 $");
}
