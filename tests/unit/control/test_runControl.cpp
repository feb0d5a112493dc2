// Runs on the machine's port bus with the real sequencer, ticked as the editor loop ticks in
// software-loop mode: the gate, counted bursts, arming and triggers, abort, output off and on.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <vector>
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/control/runControl.h"
#include "platform/control/timeline.h"
#include "platform/dos/ports.h"
#include "platform/dos/tickGate.h"
#include "platform/machine/devices.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"
#include "platform/support/monotonic.h"
#include "tests/support/portRecord.h"
#include "tests/support/systemReset.h"

namespace {

// What the lines showed, change by change.
struct Recorder : LineSink {
  std::vector<LineLevels> seen;
  const char* name() const override { return "recorder"; }
  void change(uint64_t, LineLevels, LineLevels now) override { seen.push_back(now); }
};

void shown(int entry, int channel, int value) { PatternTable[entry][channel].store(int16_t(entry == 0 ? value : value - 1)); }
void mark(int entry, int channel) { PatternTable[entry][channel].store(int16_t(~PatternTable[entry][channel].load())); }

// ch1: d = 0, 2, 1, mark at 3; ch2: d = 1, 1, mark at 2: a cycle of 3 ticks
void threeTickTable() {
  shown(0, 0, 0); shown(1, 0, 2); shown(2, 0, 1); mark(3, 0);
  shown(0, 1, 1); shown(1, 1, 1); mark(2, 1);
}

void ticks(int n) {
  for (int i = 0; i < n; ++i) gatedTick(sequencerTick);
}

bool idleLevels() {
  LineLevels now = lineLevels();
  return now.printer == idlePrinter && now.command == idleCommand;
}

class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSystem();           //the machine, the sequencer, the table and the runs as at power-on
    setTickHooks(&runGate);  //as boot wires the board
    setRunTick(sequencerTick);
    setRunChannels([] { return int(channelState[0].load() != 0) + int(channelState[1].load() != 0); });
    setRunTimer(nullptr);
    threeTickTable();
    accesses.clear();
    recorder.seen.clear();
    addLineSink(&recorder);
    outputEnabled.store(1);
  }
  void TearDown() override {
    resetMachine();
    resetRuns();
    setRunTick(nullptr);
    setRunChannels(nullptr);
  }
  // D4 turns the lines showed while the sequencer drove them (D5..D7 high; the idle byte has them low)
  int cycleTurns() const {
    int turns = 0;
    uint8_t d4 = 0;
    for (const LineLevels& l : recorder.seen) {
      if ((l.printer & 0xE0) == 0xE0 && (l.printer & 0x10) != d4) ++turns;
      d4 = l.printer & 0x10;
    }
    return turns;
  }
  Recorder recorder;
};
}  // namespace

TEST_F(Runs, UntouchedEveryTickReachesTheSequencerAsBefore) {
  setPortLog(record);
  ticks(7);
  const uint8_t printer[] = {0xF9, 0xF3, 0xF6, 0xE9, 0xE3, 0xE6, 0xF9};
  const uint8_t command[] = {0x25, 0x27, 0x07, 0x25, 0x27, 0x07, 0x25};
  std::vector<Access> expected;
  uint8_t before = 0x00;
  for (int t = 0; t < 7; ++t) {
    expected.push_back({false, 0x40, before});
    expected.push_back({true, 0x40, printer[t]});
    expected.push_back({true, 0x32, command[t]});
    before = printer[t];
  }
  EXPECT_EQ(accesses, expected);
  RunFigures f = runFigures();
  EXPECT_EQ(f.state, RunState::running);
  EXPECT_EQ(f.cycles, 3u) << "three cycle starts in seven ticks of a three-tick cycle";
  EXPECT_FALSE(f.used) << "nothing asked for: the hosts show no run state";
}

TEST_F(Runs, CountedBurstPlaysItsCyclesThenTheIdleLevels) {
  for (int count : {1, 3, 4}) {
    SCOPED_TRACE(count);
    SetUp();
    ASSERT_EQ(setBurstCount(count), runOk);
    initiateRun();  //source IMMediate: the run starts at the next tick
    EXPECT_TRUE(idleLevels()) << "armed: the idle levels at once";
    ticks(3 * count);
    RunFigures f = runFigures();
    EXPECT_EQ(f.state, RunState::running) << "still in the last cycle";
    ticks(1);  //the tick that would begin cycle count+1
    f = runFigures();
    EXPECT_EQ(f.state, RunState::idle);
    EXPECT_EQ(f.cycles, uint64_t(count));
    EXPECT_EQ(f.runsCompleted, 1u);
    EXPECT_TRUE(idleLevels()) << "after the run: printer 0x00, 8251 0x27";
    EXPECT_EQ(cycleTurns(), count);
    size_t changes = recorder.seen.size();
    setPortLog(record);
    accesses.clear();
    ticks(10);
    EXPECT_TRUE(accesses.empty()) << "an idle run control lets no tick through";
    EXPECT_EQ(recorder.seen.size(), changes);
    setPortLog(nullptr);
    TearDown();
  }
}

TEST_F(Runs, TheEndOfARunShowsNoMomentOfTheNextCycle) {
  setBurstCount(2);
  initiateRun();
  ticks(10);
  const std::vector<LineLevels>& seen = recorder.seen;
  size_t end = 1;  //seen[0] is the arming's idle levels
  while (end < seen.size() && (seen[end].printer & 0xE0) != 0) ++end;
  ASSERT_LT(end, seen.size()) << "the run never went idle";
  EXPECT_EQ(seen[end - 1].printer & 0x03, 0x02) << "the last tick of cycle 2 was ch1 off, ch2 on";
  //the printer byte goes idle first, then the 8251: RTS and DTR keep cycle 2's last levels till then
  EXPECT_EQ(seen[end].command, seen[end - 1].command);
  ASSERT_EQ(seen.size(), end + 2) << "nothing after the idle levels";
  EXPECT_EQ(seen[end + 1].printer, idlePrinter);
  EXPECT_EQ(seen[end + 1].command, idleCommand);
  EXPECT_EQ(cycleTurns(), 2);
}

TEST_F(Runs, BusTriggerStartsAnArmedRunAndIsIgnoredWhileItPlays) {
  setTriggerSource(TriggerSource::bus);
  setBurstCount(2);
  initiateRun();
  ticks(5);
  EXPECT_EQ(runFigures().state, RunState::armed);
  EXPECT_TRUE(idleLevels()) << "armed: no tick reaches the lines before the trigger";
  ASSERT_EQ(busTrigger(), runOk);
  ticks(1);
  EXPECT_EQ(runFigures().state, RunState::running);
  EXPECT_EQ(lineLevels().printer, 0xF9) << "the first tick after the trigger begins the cycle";
  EXPECT_EQ(busTrigger(), runNotArmed) << "a trigger while the run plays starts nothing";
  ticks(6);
  RunFigures f = runFigures();
  EXPECT_EQ(f.state, RunState::idle);
  EXPECT_EQ(f.triggersSeen, 2u);
  EXPECT_EQ(f.triggersIgnored, 1u) << "the trigger during the run";
  EXPECT_EQ(f.runsCompleted, 1u);
  EXPECT_EQ(cycleTurns(), 2);
  setTriggerSource(TriggerSource::immediate);
  EXPECT_EQ(busTrigger(), runNotBus);
}

TEST_F(Runs, ContinuousArmsAgainAfterEveryRun) {
  setTriggerSource(TriggerSource::bus);
  setBurstCount(1);
  setInitiateContinuous(true);  //from RUNNING: arms nothing yet
  EXPECT_EQ(runFigures().state, RunState::running);
  initiateRun();
  for (int run = 1; run <= 3; ++run) {
    busTrigger();
    ticks(4);
    RunFigures f = runFigures();
    EXPECT_EQ(f.state, RunState::armed) << "run " << run;
    EXPECT_EQ(f.runsCompleted, uint64_t(run));
    EXPECT_TRUE(idleLevels());
  }
  EXPECT_EQ(cycleTurns(), 3);
  abortRun();
  setInitiateContinuous(true);  //from IDLE: armed at once
  EXPECT_EQ(runFigures().state, RunState::armed);
}

TEST_F(Runs, AbortAndOutputOffGoIdleAtOnceAndHoldEveryTick) {
  struct Case {
    const char* name;
    void (*stop)();
  } cases[] = {{"ABORt", [] { abortRun(); }}, {"OUTPut OFF", [] { setOutputState(false); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ticks(4);  //in the middle of cycle 2
    EXPECT_FALSE(idleLevels());
    c.stop();
    EXPECT_TRUE(idleLevels());
    setPortLog(record);
    accesses.clear();
    ticks(5);
    EXPECT_TRUE(accesses.empty());
    setPortLog(nullptr);
    TearDown();
  }
  SetUp();
  abortRun();
  EXPECT_EQ(runFigures().state, RunState::idle);
  setOutputState(false);
  setOutputState(true);
  ticks(3);
  EXPECT_TRUE(idleLevels()) << "output on does not start an idle run control";
}

TEST_F(Runs, OutputOnStartsTheCycleFromItsBeginning) {
  setBurstCount(3);
  initiateRun();
  ticks(4);  //cycle 2, its second tick
  setOutputState(false);
  ticks(3);
  EXPECT_TRUE(idleLevels());
  setOutputState(true);
  ticks(1);
  EXPECT_EQ(lineLevels().printer, 0xF9) << "entry 1 of ch1, ch2 in its start delay, D4 turned";
  EXPECT_EQ(lineLevels().command, 0x25);
  EXPECT_EQ(runFigures().cycles, 1u) << "the counted run starts again";
  ticks(9);
  EXPECT_EQ(runFigures().state, RunState::idle);
  EXPECT_EQ(runFigures().cycles, 3u);
}

TEST_F(Runs, RefusedSettingsChangeNothing) {
  setTriggerSource(TriggerSource::bus);
  setBurstCount(5);
  EXPECT_EQ(setTriggerSource(TriggerSource::gpio), runNoTrigLine);
  for (TriggerSource s : {TriggerSource::dcd, TriggerSource::cts, TriggerSource::dsr, TriggerSource::ri})
    EXPECT_EQ(setTriggerSource(s), runNoSerial);
  for (int64_t n : {int64_t(0), int64_t(-1), int64_t(2147483648LL)}) EXPECT_EQ(setBurstCount(n), runBadCount) << n;
  RunFigures f = runFigures();
  EXPECT_EQ(f.source, TriggerSource::bus);
  EXPECT_EQ(f.burstCount, 5);
  EXPECT_EQ(setBurstCount(2147483647), runOk);
  setRunInputs(true, true);
  EXPECT_EQ(setTriggerSource(TriggerSource::ri), runOk);
  EXPECT_EQ(setTriggerSource(TriggerSource::gpio), runOk);
}

TEST_F(Runs, InputEdgesCountOnlyForTheChosenSourceAndSlope) {
  setRunInputs(true, true);
  struct Case {
    TriggerSlope slope;
    int edges;
    bool starts;
  } cases[] = {
      {TriggerSlope::positive, edgeRise, true},  {TriggerSlope::positive, edgeFall, false},
      {TriggerSlope::negative, edgeFall, true},  {TriggerSlope::negative, edgeRise, false},
      {TriggerSlope::either, edgeRise, true},    {TriggerSlope::either, edgeFall, true},
      {TriggerSlope::positive, edgeRise | edgeFall, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.slope) * 10 + c.edges);
    resetRuns();
    setRunInputs(true, true);
    setTriggerSource(TriggerSource::dcd);
    setTriggerSlope(c.slope);
    initiateRun();
    inputEdges(TriggerSource::cts, c.edges, ~uint64_t(0) >> 1);  //another line: nothing
    EXPECT_EQ(runFigures().triggersSeen, 0u);
    inputEdges(TriggerSource::dcd, c.edges, ~uint64_t(0) >> 1);
    EXPECT_EQ(runFigures().state, c.starts ? RunState::running : RunState::armed);
  }
  resetRuns();
  setRunInputs(true, true);
  setTriggerSource(TriggerSource::gpio);
  initiateRun();
  inputEdges(TriggerSource::gpio, edgeRise, 1);  //an edge stamped before the arming
  RunFigures f = runFigures();
  EXPECT_EQ(f.state, RunState::armed);
  EXPECT_EQ(f.triggersIgnored, 1u);
}

TEST_F(Runs, StatusTextTellsTheRunState) {
  char text[48];
  EXPECT_EQ(runStatusText(text, sizeof text), 0);
  setTriggerSource(TriggerSource::bus);
  setBurstCount(3);
  initiateRun();
  runStatusText(text, sizeof text);
  EXPECT_STREQ(text, "armed BUS");
  busTrigger();
  ticks(4);
  runStatusText(text, sizeof text);
  EXPECT_STREQ(text, "running 2 of 3");
  ticks(6);
  runStatusText(text, sizeof text);
  EXPECT_STREQ(text, "idle, 1 runs");
  setOutputState(false);
  runStatusText(text, sizeof text);
  EXPECT_STREQ(text, "output off");
}

TEST_F(Runs, ReturnDuringARunStartsTheRunAgain) {
  setBurstCount(2);
  initiateRun();
  ticks(4);  //cycle 2, its second tick
  EXPECT_EQ(runFigures().cycles, 2u);
  sequencerTick(1);  //RETURN: the cycle starts again from its beginning
  ticks(1);
  EXPECT_EQ(runFigures().cycles, 1u) << "the first cycle of the run again";
  ticks(5);
  EXPECT_EQ(runFigures().state, RunState::running);
  ticks(1);
  EXPECT_EQ(runFigures().state, RunState::idle);
  EXPECT_EQ(cycleTurns(), 4) << "two cycles, then two whole cycles after RETURN";
}

TEST_F(Runs, ArmedAtStartTheIdleLevelsComeWithTheProgramsFirstTick) {
  setTriggerSource(TriggerSource::bus);
  initiateRunAtStart();
  EXPECT_EQ(lineLevels().command, 0x00) << "nothing moves before the program runs";
  EXPECT_TRUE(recorder.seen.empty());
  ticks(1);
  EXPECT_TRUE(idleLevels());
  ticks(3);
  EXPECT_EQ(recorder.seen.size(), 1u) << "the idle levels once, then nothing until the trigger";
}

// ---- a lowered count, the trigger's delay, the source TIMer, BURSt:STATe

namespace {
// a timer that takes every first-tick request at once and keeps its instants
std::vector<uint64_t> gridRequests;
bool takeGrid(uint64_t ns, void (*adopted)()) {
  gridRequests.push_back(ns);
  adopted();
  return true;
}
void waitPast(uint64_t ns) {
  while (monotonicNs() <= ns) {
  }
}
// ticks of the lines: D4 turns and the idle levels, by tick, as the sequencer drove them
int ticksUntilIdle(int most) {
  for (int t = 1; t <= most; ++t) {
    ticks(1);
    if (runFigures().state != RunState::running) return t;
  }
  return -1;
}
}  // namespace

TEST_F(Runs, ALoweredCountEndsTheRunAtTheEndOfTheCycleUnderWay) {
  for (int into : {0, 1, 2}) {   //ticks into cycle 5 when the count is lowered
    SCOPED_TRACE(into);
    SetUp();
    setBurstCount(100);
    initiateRun();
    ticks(12 + into + 1);  //cycles 1..4 whole, then `into` + 1 ticks of cycle 5
    ASSERT_EQ(runFigures().cycles, 5u);
    setBurstCount(2);
    EXPECT_EQ(runFigures().state, RunState::running) << "the cycle under way plays on";
    EXPECT_FALSE(idleLevels());
    EXPECT_EQ(ticksUntilIdle(10), 3 - (into + 1) + 1) << "idle at the tick that would begin cycle 6";
    RunFigures f = runFigures();
    EXPECT_EQ(f.cycles, 5u);
    EXPECT_EQ(f.runsCompleted, 1u);
    EXPECT_TRUE(idleLevels());
    EXPECT_EQ(cycleTurns(), 5);
    TearDown();
  }
}

TEST_F(Runs, ADelayedRunStartsAtTheTriggerAndTheDelay) {
  gridRequests.clear();
  setRunTimer(takeGrid);
  setTriggerSource(TriggerSource::bus);
  setBurstCount(1);
  ASSERT_EQ(setTriggerDelay(2000000), runOk);  //2 ms
  initiateRun();
  gridRequests.clear();
  uint64_t before = monotonicNs();
  ASSERT_EQ(busTrigger(), runOk);
  uint64_t after = monotonicNs();
  ASSERT_EQ(gridRequests.size(), 1u);
  EXPECT_GE(gridRequests[0], before + 2000000) << "the grid's first tick at the trigger and the delay";
  EXPECT_LE(gridRequests[0], after + 2000000);
  EXPECT_EQ(runFigures().state, RunState::armed) << "the run has not started";
  EXPECT_EQ(busTrigger(), runNotArmed) << "a trigger while the start waits: -211";
  EXPECT_EQ(runFigures().triggersIgnored, 1u) << "a trigger while the start waits starts nothing";
  EXPECT_EQ(gridRequests.size(), 1u);
  ticks(1);   //a tick before the instant reaches nothing
  if (!idleLevels()) {
    EXPECT_GE(monotonicNs(), gridRequests[0]) << "a run started before its instant";
  } else {
    waitPast(gridRequests[0]);
    ticks(1);
  }
  EXPECT_EQ(runFigures().state, RunState::running);
  EXPECT_EQ(lineLevels().printer, 0xF9) << "the first tick at the instant begins the cycle";
  ticks(3);
  EXPECT_EQ(runFigures().state, RunState::idle);
  EXPECT_EQ(cycleTurns(), 1);
  EXPECT_EQ(setTriggerDelay(largestDelayNs + 1), runBadTime);
  EXPECT_EQ(runFigures().delayNs, 2000000u);
}

// The timer thread runs a tick ahead of its deadline with its writes held: the tick stands for
// its deadline, so the one held for the start instant begins the run (its writes at the
// release), and the one held for an instant before it reaches nothing. The time to the first
// change is taken to that deadline.
TEST_F(Runs, ATickHeldAheadOfItsDeadlineStandsForTheDeadline) {
  gridRequests.clear();
  setRunTimer(takeGrid);
  setTriggerSource(TriggerSource::bus);
  setBurstCount(1);
  ASSERT_EQ(setTriggerDelay(10'000'000'000), runOk);  //10 s: the instant is still to come throughout
  initiateRun();
  gridRequests.clear();
  uint64_t before = monotonicNs();
  ASSERT_EQ(busTrigger(), runOk);
  ASSERT_EQ(gridRequests.size(), 1u);
  uint64_t at = gridRequests[0];
  holdLines(at - 1);
  ticks(1);
  releaseLines();
  EXPECT_EQ(runFigures().state, RunState::armed) << "a tick for an instant before the start began the run";
  EXPECT_TRUE(idleLevels());
  holdLines(at);
  ticks(1);
  EXPECT_EQ(runFigures().state, RunState::running) << "the tick for the start instant did not begin the run";
  EXPECT_TRUE(idleLevels()) << "the held tick reached the lines before its release";
  releaseLines();
  EXPECT_EQ(lineLevels().printer, 0xF9) << "the tick for the start instant begins the cycle";
  EXPECT_GE(at, before + 10'000'000'000);
  EXPECT_EQ(runFigures().lastStartNs, 0u) << "the start instant to the first change: the change reaches the lines at it";
}

// A held tick's writes reach the lines at its release, which a busy machine may hold up past
// the deadline: the time to the first change runs to the release, however late.
TEST_F(Runs, TheTimeToTheFirstChangeRunsToAHeldTicksRelease) {
  gridRequests.clear();
  setRunTimer(takeGrid);
  setTriggerSource(TriggerSource::bus);
  setBurstCount(1);
  ASSERT_EQ(setTriggerDelay(2'000'000), runOk);
  initiateRun();
  gridRequests.clear();
  ASSERT_EQ(busTrigger(), runOk);
  ASSERT_EQ(gridRequests.size(), 1u);
  uint64_t at = gridRequests[0];
  holdLines(at);
  ticks(1);
  ASSERT_EQ(runFigures().state, RunState::running);
  while (monotonicNs() < at + 5'000'000) usleep(1000);  //the release 5 ms after the deadline, or later
  releaseLines();
  EXPECT_GE(runFigures().lastStartNs, 5'000'000u) << "the start was taken to the deadline, not to the release";
  EXPECT_EQ(runFigures().lastStartNs, runFigures().maxStartNs);
}

namespace {
int endedCalls = 0;
void noteEnded() { ++endedCalls; }
}  // namespace

// A counted run that ends in a held tick is over once its idle levels are on the lines: not
// while the latch still holds them. The end is told (the host's wake) after the release.
TEST_F(Runs, ARunEndedInAHeldTickIsOverOnceItsIdleLevelsAreOut) {
  endedCalls = 0;
  setRunEnded(noteEnded);
  ASSERT_EQ(setBurstCount(1), runOk);
  initiateRun();
  uint64_t operation = runOperation();
  ASSERT_NE(operation, 0u);
  bool endingSeen = false;
  for (int t = 0; t < 10 && !endingSeen; ++t) {
    holdLines(monotonicNs() + 1'000'000'000);
    ticks(1);
    endingSeen = printerRead() == idlePrinter && lineLevels().printer != idlePrinter;
    if (endingSeen) {
      EXPECT_FALSE(runOperationOver(operation)) << "over while the lines still show the run";
      EXPECT_EQ(endedCalls, 0) << "the end was told before the lines showed it";
    }
    releaseLines();
  }
  ASSERT_TRUE(endingSeen) << "no tick ended the run";
  EXPECT_TRUE(idleLevels());
  EXPECT_TRUE(runOperationOver(operation));
  EXPECT_EQ(endedCalls, 1);
  setRunEnded(nullptr);
}

// ABORt from another flow while a tick is held: it returns once the idle levels are on the
// lines, after the held tick's writes.
TEST_F(Runs, AbortWhileATickIsHeldReturnsWithTheIdleLevelsOut) {
  ticks(2);
  ASSERT_FALSE(idleLevels());
  holdLines(monotonicNs() + 1'000'000'000);
  ticks(1);
  std::atomic<bool> returned{false};
  std::thread abort([&] {
    abortRun();
    returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(returned.load()) << "ABORt returned while the lines did not show the idle levels";
  EXPECT_FALSE(idleLevels());
  releaseLines();
  abort.join();
  EXPECT_TRUE(idleLevels());
  ASSERT_FALSE(recorder.seen.empty());
  EXPECT_TRUE(recorder.seen.back().printer == idlePrinter && recorder.seen.back().command == idleCommand)
      << "the held tick's writes came after the idle levels";
}

TEST_F(Runs, ADelayNotYetPassedHoldsEveryTickAndAbortEndsTheWait) {
  gridRequests.clear();
  setRunTimer(takeGrid);
  setBurstCount(1);
  setTriggerDelay(largestDelayNs);  //1000 s: never within this test
  initiateRun();  //IMMediate: its trigger is the arming
  ticks(20);
  EXPECT_EQ(runFigures().state, RunState::armed);
  EXPECT_TRUE(idleLevels());
  EXPECT_EQ(cycleTurns(), 0);
  size_t asked = gridRequests.size();
  uint64_t before = monotonicNs();
  abortRun();
  EXPECT_EQ(runFigures().state, RunState::idle);
  ASSERT_EQ(gridRequests.size(), asked + 1) << "the grid given back: it goes on from now, not from the far instant";
  EXPECT_GE(gridRequests.back(), before);
  EXPECT_LT(gridRequests.back(), before + largestDelayNs / 2);
}

TEST_F(Runs, TheTimerSourceStartsARunEveryIntervalCountedFromInitiate) {
  gridRequests.clear();
  setRunTimer(takeGrid);
  setBurstCount(2);
  const uint64_t interval = 20000000;  //20 ms
  ASSERT_EQ(setTriggerTimer(interval), runOk);
  ASSERT_EQ(setTriggerSource(TriggerSource::timer), runOk);
  EXPECT_STREQ(triggerSourceName(runFigures().source), "TIM");
  setInitiateContinuous(false);  //the timer's runs go on all the same
  uint64_t before = monotonicNs();
  initiateRun();
  uint64_t after = monotonicNs();
  ASSERT_EQ(gridRequests.size(), 1u);
  uint64_t origin = gridRequests[0];
  EXPECT_GE(origin, before);
  EXPECT_LE(origin, after);
  uint64_t k = 0;
  bool early = false;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    waitPast(gridRequests.back());
    uint64_t before = monotonicNs();
    EXPECT_EQ(ticksUntilIdle(10), early ? 6 : 7) << "two cycles of three ticks, then the idle tick";
    uint64_t after = monotonicNs();
    RunFigures f = runFigures();
    EXPECT_EQ(f.state, RunState::armed);
    EXPECT_EQ(f.runsCompleted, uint64_t(run));
    ASSERT_EQ(gridRequests.size(), size_t(run + 1));
    uint64_t next = gridRequests.back();
    ASSERT_GE(next, origin);
    EXPECT_EQ((next - origin) % interval, 0u) << "on the grid of INITiate + k * the interval";
    uint64_t nextK = (next - origin) / interval;
    EXPECT_GT(nextK, k);
    EXPECT_GE(next, before) << "an instant already gone is skipped";
    if (nextK > k + 1) {
      EXPECT_LT(next - interval, after) << "only the instants gone are skipped";
    }
    k = nextK;
    ticks(1);
    early = runFigures().state != RunState::armed;   //the next run's first tick, when its instant has come
    if (early) {
      EXPECT_GE(monotonicNs(), gridRequests.back()) << "never before its time";
    }
  }
  EXPECT_EQ(cycleTurns(), 6);
  //a new interval counts from the run scheduled last, not from INITiate
  const uint64_t longer = 2 * interval;
  ASSERT_EQ(setTriggerTimer(longer), runOk);
  uint64_t last = gridRequests.back();
  waitPast(last);
  uint64_t fourthRun = monotonicNs();
  while (runFigures().state != RunState::armed || runFigures().runsCompleted < 4) ticks(1);
  uint64_t next = gridRequests.back();
  EXPECT_EQ((next - last) % longer, 0u) << "the new interval on from the run scheduled last";
  EXPECT_GE(next, fourthRun);
  if (next > last + longer) {
    EXPECT_LT(next - longer, monotonicNs()) << "only the instants gone are skipped";
  }
  abortRun();
  EXPECT_EQ(runFigures().state, RunState::idle);
  EXPECT_EQ(setTriggerTimer(0), runBadTime);
  EXPECT_EQ(runFigures().timerNs, longer);
}

TEST_F(Runs, BurstStateOffPlaysEndlesslyWhateverTheCount) {
  setBurstCount(2);
  setBurstState(false);
  initiateRun();
  ticks(30);
  RunFigures f = runFigures();
  EXPECT_EQ(f.state, RunState::running);
  EXPECT_EQ(f.cycles, 10u);
  EXPECT_EQ(f.countSet, 2);
  EXPECT_EQ(f.burstCount, burstEndless);
  EXPECT_FALSE(f.burstOn);
  setBurstState(true);  //10 cycles played, a count of 2: over at the end of this cycle
  EXPECT_EQ(ticksUntilIdle(5), 1);
  EXPECT_EQ(runFigures().burstCount, 2);
}

// ---- runs at an instant of the timeline: TRIGger:TIME, LAN events, a step of the clock

namespace {
// the timeline as monotonic + offset, stepped at will as a set clock would be
std::atomic<int64_t> timelineOffset{0};
int64_t seamOffset() { return timelineOffset.load(); }
uint64_t wallNow() { return timelineNowNs(); }

struct OnTimeline : Runs {
  void SetUp() override {
    Runs::SetUp();
    timelineOffset.store(int64_t(1797817152) * 1000000000);   //a present-day clock, exactly monotonic + this
    setTimelineSeam(seamOffset);
    gridRequests.clear();
    setRunTimer(takeGrid);
    setRunLan(true);
    setBurstCount(1);
  }
  void TearDown() override {
    setTimelineSeam(nullptr);
    setRunLan(false);
    Runs::TearDown();
  }
};
}  // namespace

TEST_F(OnTimeline, TheSourceTimeStartsTheRunWhenTheClockReadsTheInstant) {
  ASSERT_EQ(setTriggerSource(TriggerSource::time), runOk);
  EXPECT_STREQ(triggerSourceName(runFigures().source), "TIME");
  uint64_t at = wallNow() + 3000000 + 7;   //3 ms and 7 ns ahead: every digit kept
  setTriggerTime(at);
  initiateRun();
  ASSERT_FALSE(gridRequests.empty());
  EXPECT_EQ(gridRequests.back(), at - uint64_t(timelineOffset.load())) << "the grid's first tick at the instant, to the ns";
  EXPECT_EQ(runFigures().state, RunState::armed);
  ticks(1);
  if (idleLevels()) {
    waitPast(gridRequests.back());
    ticks(1);
  }
  EXPECT_GE(wallNow(), at) << "the run began before the clock read its instant";
  EXPECT_EQ(runFigures().state, RunState::running);
  EXPECT_EQ(lineLevels().printer, 0xF9) << "the first tick at the instant begins the cycle";
  EXPECT_EQ(runFigures().timelineStartNs, at);
  EXPECT_EQ(runFigures().timeNs, at);
}

TEST_F(OnTimeline, AClockSetBackWhileArmedHoldsTheStartAndTheStepMovesTheGrid) {
  setTriggerSource(TriggerSource::time);
  uint64_t at = wallNow() + 2000000;
  setTriggerTime(at);
  initiateRun();
  uint64_t first = gridRequests.back();
  timelineOffset.fetch_sub(1000000000);   //set back 1 s: the instant is 1 s further off
  waitPast(first);
  ticks(3);   //at the instant first mapped: the clock reads 1 s before it
  EXPECT_EQ(runFigures().state, RunState::armed) << "a run started before its clock's instant";
  EXPECT_TRUE(idleLevels());
  size_t asked = gridRequests.size();
  timelineStepped();
  ASSERT_EQ(gridRequests.size(), asked + 1) << "the step re-computes the wait";
  EXPECT_EQ(gridRequests.back(), first + 1000000000) << "the grid moved by the step";
  timelineStepped();
  EXPECT_EQ(gridRequests.size(), asked + 1) << "no step, no new request";
  timelineOffset.fetch_add(3000000000);   //set ahead 3 s: the instant has passed
  timelineStepped();
  EXPECT_LE(gridRequests.back(), monotonicNs());
  ticks(1);
  EXPECT_EQ(runFigures().state, RunState::running) << "an instant passed by a step starts the run at once";
  EXPECT_EQ(runFigures().timelineStartNs, at);
}

TEST_F(OnTimeline, ANewInstantWhileArmedIsWaitedForAndAStepAfterTheStartChangesNothing) {
  setTriggerSource(TriggerSource::time);
  setTriggerTime(wallNow() + largestDelayNs);
  initiateRun();
  uint64_t soon = wallNow() + 1000000;
  setTriggerTime(soon);
  EXPECT_EQ(gridRequests.back(), soon - uint64_t(timelineOffset.load()));
  waitPast(gridRequests.back());
  ticks(1);
  EXPECT_EQ(runFigures().state, RunState::running);
  size_t asked = gridRequests.size();
  timelineOffset.fetch_sub(5000000000);
  timelineStepped();
  EXPECT_EQ(gridRequests.size(), asked) << "a step once the run plays moves no grid";
}

TEST_F(OnTimeline, ATimelineTriggerStartsOnlyAnArmedRunOfItsSourceAndOnce) {
  setRunLan(false);
  EXPECT_EQ(setTriggerSource(TriggerSource::lan), runNoLan) << "without ZOTREL_LAN";
  setRunLan(true);
  ASSERT_EQ(setTriggerSource(TriggerSource::lan), runOk);
  EXPECT_EQ(timelineTrigger(TriggerSource::lan, wallNow()), runNotArmed) << "nothing armed";
  initiateRun();
  EXPECT_EQ(timelineTrigger(TriggerSource::time, wallNow()), runNotArmed) << "another source's";
  uint64_t at = wallNow() + 2000000;
  ASSERT_EQ(timelineTrigger(TriggerSource::lan, at), runOk);
  EXPECT_EQ(gridRequests.back(), at - uint64_t(timelineOffset.load()));
  EXPECT_EQ(timelineTrigger(TriggerSource::lan, at + 1), runNotArmed) << "a second while the start waits";
  RunFigures f = runFigures();
  EXPECT_EQ(f.triggersSeen, 3u) << "its source's, armed or not; not the other source's";
  EXPECT_EQ(f.triggersIgnored, 2u);
  EXPECT_EQ(f.triggeredRuns, 1u);
  abortRun();
  initiateRun();
  uint64_t gone = wallNow() - 500000000;   //half a second ago: at once
  ASSERT_EQ(timelineTrigger(TriggerSource::lan, gone), runOk);
  ticks(1);
  EXPECT_EQ(runFigures().state, RunState::running);
  EXPECT_EQ(runFigures().timelineStartNs, gone);
}

namespace {
std::vector<uint64_t> news;
void takeNews(uint64_t ns) { news.push_back(ns); }
}  // namespace

TEST_F(OnTimeline, EachRunStartIsToldAheadWhenScheduledElseAtItsFirstTick) {
  news.clear();
  setRunStartNews(takeNews);
  setTriggerSource(TriggerSource::time);
  uint64_t at = wallNow() + 1000000;
  setTriggerTime(at);
  initiateRun();
  ASSERT_EQ(news.size(), 1u) << "told when scheduled";
  EXPECT_EQ(news[0], at - uint64_t(timelineOffset.load()));
  waitPast(news[0]);
  ticks(4);
  EXPECT_EQ(news.size(), 1u) << "its first tick tells it no more";
  setTriggerSource(TriggerSource::immediate);
  uint64_t before = monotonicNs();
  initiateRun();
  EXPECT_EQ(news.size(), 1u);
  ticks(1);
  ASSERT_EQ(news.size(), 2u) << "an immediate run: told at its first tick";
  EXPECT_GE(news[1], before);
  setRunStartNews(nullptr);
}
