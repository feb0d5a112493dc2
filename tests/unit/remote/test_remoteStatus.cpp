// The remote clients' status and waits, through the sessions' runner as the editor's flow runs
// it, with the run control on the machine's port bus in software-loop mode: every bit of the
// status byte, the event status register and the two SCPI registers against the event that
// sets it (one table); *OPC?, *WAI and *OPC against a counted run, holding only their client;
// clients taking turns command by command; -211; a whole *RST.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/shell.h"
#include "display/screenFrame.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/control/panelLock.h"
#include "platform/control/remote.h"
#include "platform/control/runControl.h"
#include "platform/dos/tickGate.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"
#include "remote/remoteSession.h"
#include "support/screenSetup.h"
#include "tests/support/mainFlow.h"

namespace {

void shown(int entry, int channel, int value) { PatternTable[entry][channel].store(int16_t(entry == 0 ? value : value - 1)); }
void mark(int entry, int channel) { PatternTable[entry][channel].store(int16_t(~PatternTable[entry][channel].load())); }

// ch1: d = 0, 2, 1, mark at 3; ch2: d = 1, 1, mark at 2: a cycle of 3 ticks
void threeTickTable() {
  // Ch1 adds up to 0 + 2 + 1 = 3 and ch2 to 1 + 1 = 2; the longer channel makes the cycle, and at
  // the start multiplier of 1 each unit is one tick.
  shown(0, 0, 0); shown(1, 0, 2); shown(2, 0, 1); mark(3, 0);
  shown(0, 1, 1); shown(1, 1, 1); mark(2, 1);
}

// a line sink that fails, named as boot names the real ones
struct FailingSink : LineSink {
  // The sink's name tells its kind: the tests expect one beginning ZOTREL_SERIAL to count as an
  // output line and one beginning ZOTREL_VCD as a recording.
  std::string label;
  explicit FailingSink(std::string name) : label(std::move(name)) {}
  // Points into label, so it is good only as long as the sink lives; the sinks here are static.
  const char* name() const override { return label.c_str(); }
  void change(uint64_t, LineLevels, LineLevels) override {}
  uint64_t failures() const override { return 1; }
};

struct GoodSink : FailingSink {
  using FailingSink::FailingSink;
  uint64_t failures() const override { return 0; }
};

// a timer whose figures the test sets
TimerFigures timerNow{};
// The first two entries do nothing; the third hands out timerNow as it is at that moment, so a
// test can change the figures while the sessions run.
const TimerDriver fakeTimer{[](uint32_t, uint32_t) {}, [] {}, [] { return timerNow; }};

// A test posts messages with send(), which only queues them; work() runs one poll of the sessions
// and sorts what comes back into answers and retired; ticks() moves the run on and polls after
// each tick. Clients 1 and 2 are open when a test starts.
class RemoteStatus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setHost(&testHost);
    openTestScreen();
  }
  // Also called by hand for each row of a table test, on the same fixture object; that is why
  // answers and retired are emptied here and the timer's figures put back.
  void SetUp() override {
    resetMachine();
    resetMainFlow();
    resetRemoteLink();
    resetRemoteSessions();
    resetPatternTable();
    resetSequencer();
    setRunInputs(false, false);
    resetRuns();
    setTickHooks(&runGate);   // as boot wires the board
    setRunTick(sequencerTick);
    setRunChannels([] { return int(channelState[0].load() != 0) + int(channelState[1].load() != 0); });
    setRunTimer(nullptr);
    timerNow = TimerFigures{};
    setTimerDriver(&fakeTimer);
    timerMode = 0;
    cursorCell = 0;
    drawScreen();
    threeTickTable();
    outputEnabled.store(1);
    installRemoteSessions();
    answers.clear();
    retired.clear();
    open(1);
    open(2);
  }
  // Takes the run's hooks and the timer driver out again. The table tests call it before SetUp(),
  // and gtest's own call then ends the last row.
  void TearDown() override {
    resetRemoteSessions();
    resetRemoteLink();
    resetMachine();
    resetRuns();
    setRunTick(nullptr);
    setRunChannels(nullptr);
    setTimerDriver(nullptr);
  }

  static void post(RemoteEventKind kind, uint32_t client, std::string text = {}) {
    std::vector<RemoteEvent> e{{kind, client, std::move(text)}};
    postRemoteEvents(e);
  }
  void open(uint32_t client) {
    post(RemoteEventKind::opened, client);
    work();
  }
  void send(uint32_t client, const std::string& message) { post(RemoteEventKind::message, client, message); }
  // one idle poll's work, the answers collected per client
  void work() {
    runRemoteWork();
    std::vector<RemoteAnswer> got;
    takeRemoteAnswers(got);
    // An answer with text belongs to its client, its last character, the line end, cut off; one
    // with no text means that the client's slot is given back.
    for (RemoteAnswer& a : got)
      if (!a.text.empty()) answers[a.client].push_back(a.text.substr(0, a.text.size() - 1));
      else retired.push_back(a.client);
  }
  // a message and its answer line, when it needs no tick (a command that redraws ends a poll's work)
  std::string ask(uint32_t client, const std::string& message) {
    // The count from before tells a new answer from an older one. A message with no query runs
    // too, but uses up the 20 polls and returns "(no answer)", which the callers that only set
    // something ignore.
    size_t before = answers[client].size();
    send(client, message);
    for (int poll = 0; poll < 20 && answers[client].size() == before; ++poll) work();
    return answers[client].size() > before ? answers[client].back() : "(no answer)";
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      // The poll follows each tick, so a client waiting for the run is looked at as soon as the
      // tick that ended it is over.
      gatedTick(sequencerTick);
      work();
    }
  }
  std::map<uint32_t, std::vector<std::string>> answers;
  std::vector<uint32_t> retired;   // clients whose slot the sessions gave back
};

// ---- every bit against the event that sets it

struct BitCase {
  const char* what;
  // A leading *ESR? in a setup reads the power-on bit away, so that the expected value holds the
  // row's own event alone.
  const char* setup;        // sent first, by client 1 (may be empty)
  void (*event)();          // then this happens (may be null)
  const char* query;        // then asked
  const char* expected;
};

void addFailingRecording() {
  static FailingSink vcd("ZOTREL_VCD run.vcd");
  addLineSink(&vcd);
}
void addFailingLine() {
  static FailingSink serial("ZOTREL_SERIAL /dev/ttyS0");
  addLineSink(&serial);
}
void loseTicks() {
  timerNow.running = true;
  timerNow.lostTicks = 3;
}
void stopTimer() {
  // The timer mode is set as well, so that a timer is asked for and its not running counts: *TST?
  // answers 1.
  timerMode = 1;
  timerNow.running = false;
}
void triggerRun() { ASSERT_EQ(busTrigger(), runOk); }

// The expected numbers are sums of bit weights. An overflowing queue adds bit 3, 8, to the 16 of
// the execution errors: 24. Status byte 96 is the enabled bit 5, 32, and the master summary, 64.
// An enable of 255 reads back as 191, without bit 6, and one of 65535 as 32767, without bit 15.
std::vector<BitCase> bitCases() {
  return {
      // *ESR?
      {"ESR 7: power on, in a new client's first reading", "", nullptr, "*ESR?", "128"},
      {"ESR 7 is read and cleared", "*ESR?", nullptr, "*ESR?", "0"},
      {"ESR 0: *OPC with nothing under way", "*ESR?;*OPC", nullptr, "*ESR?", "1"},
      {"ESR 5: a command error", "*ESR?;FOO", nullptr, "*ESR?", "32"},
      {"ESR 4: an execution error", "*ESR?;MULT 0", nullptr, "*ESR?", "16"},
      {"ESR 3: a device error (queue overflow)",
       "*ESR?;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;MULT 0;"
       "MULT 0;MULT 0;MULT 0",
       nullptr, "*ESR?", "24"},
      {"*ESE is kept and read back", "*ESE 36", nullptr, "*ESE?", "36"},
      // *STB?
      {"STB: nothing", "*ESR?", nullptr, "*STB?", "0"},
      {"STB 2: the error queue not empty", "*ESR?;FOO", nullptr, "*STB?", "4"},
      {"STB 2: gone with the queue", "*ESR?;FOO;SYST:ERR?", nullptr, "*STB?", "0"},
      {"STB 4: an answer of this message waits", "*ESR?", nullptr, "SYST:VERS?;*STB?", "1999.0;16"},
      {"STB 5: an enabled event status bit", "*ESR?;*ESE 32;FOO;SYST:ERR?", nullptr, "*STB?", "32"},
      {"STB 5: not without its enable", "*ESR?;*ESE 16;FOO;SYST:ERR?", nullptr, "*STB?", "0"},
      {"STB 6: the master summary of enabled bits", "*ESR?;*ESE 32;*SRE 32;FOO;SYST:ERR?", nullptr, "*STB?", "96"},
      {"STB 6 is never enabled itself", "*SRE 255", nullptr, "*SRE?", "191"},
      {"STB is not cleared by reading", "*ESR?;*ESE 32;FOO;SYST:ERR?;*STB?", nullptr, "*STB?", "32"},
      {"STB 7: an enabled OPERation event", "*ESR?;STAT:OPER:ENAB 32;TRIG:SOUR BUS;INIT", nullptr, "*STB?", "128"},
      {"STB 3: an enabled QUEStionable event", "*ESR?;STAT:QUES:ENAB 512", addFailingLine, "*STB?", "8"},
      // STATus:OPERation
      {"OPER: nothing yet", "", nullptr, "STAT:OPER?", "0"},
      {"OPER condition at power on: running", "", nullptr, "STAT:OPER:COND?", "256"},
      {"OPER 5: armed", "TRIG:SOUR BUS;INIT", nullptr, "STAT:OPER?;STAT:OPER:COND?", "32;32"},
      {"OPER 8: running after the trigger", "TRIG:SOUR BUS;INIT;STAT:OPER?", triggerRun, "STAT:OPER?;STAT:OPER:COND?",
       "256;256"},
      {"OPER 9: output off", "OUTP OFF", nullptr, "STAT:OPER?;STAT:OPER:COND?", "512;512"},
      {"OPER event read and cleared", "OUTP OFF;STAT:OPER?", nullptr, "STAT:OPER?", "0"},
      {"OPER NTR: running falls", "STAT:OPER:PTR 0;STAT:OPER:NTR 256;ABOR", nullptr, "STAT:OPER?", "256"},
      {"OPER PTR 0: a rise is not taken", "STAT:OPER:PTR 0;OUTP OFF", nullptr, "STAT:OPER?;STAT:OPER:COND?", "0;512"},
      {"OPER filters read back", "STAT:OPER:PTR 288;STAT:OPER:NTR 32;STAT:OPER:ENAB 65535", nullptr,
       "STAT:OPER:PTR?;STAT:OPER:NTR?;STAT:OPER:ENAB?", "288;32;32767"},
      {"STAT:PRES: enables 0, positive filters, no negative",
       "STAT:OPER:PTR 0;STAT:OPER:NTR 5;STAT:OPER:ENAB 7;STAT:QUES:ENAB 9;STAT:PRES", nullptr,
       "STAT:OPER:PTR?;STAT:OPER:NTR?;STAT:OPER:ENAB?;STAT:QUES:ENAB?;STAT:QUES:PTR?", "32767;0;0;0;32767"},
      // STATus:QUEStionable
      {"QUES: nothing", "", nullptr, "STAT:QUES?;STAT:QUES:COND?", "0;0"},
      {"QUES 9: a failing output line", "", addFailingLine, "STAT:QUES?;STAT:QUES:COND?", "512;512"},
      {"QUES 9: a failing recording", "", addFailingRecording, "STAT:QUES?;STAT:QUES:COND?", "512;512"},
      {"QUES 8: ticks lost", "", loseTicks, "STAT:QUES:COND?;STAT:QUES?", "256;256"},
      {"QUES 8: none lost since the event register was read", "", loseTicks, "STAT:QUES?;STAT:QUES:COND?;STAT:QUES?",
       "256;0;0"},
      // *CLS
      {"*CLS: queue, event status, event registers", "FOO;OUTP OFF;*CLS", nullptr,
       "*STB?;*ESR?;SYST:ERR:COUN?;STAT:OPER?", "0;0;0;0"},
      {"*CLS keeps the enables", "*ESE 4;*SRE 4;STAT:OPER:ENAB 4;*CLS", nullptr, "*ESE?;*SRE?;STAT:OPER:ENAB?", "4;4;4"},
      // the error queue
      {"SYST:ERR:COUN?", "FOO;MULT 0", nullptr, "SYST:ERR:COUN?", "2"},
      {"SYST:ERR:ALL? takes them all", "FOO;MULT 0", nullptr, "SYST:ERR:ALL?;SYST:ERR:COUN?",
       "-113,\"Undefined header\",-222,\"Data out of range\";0"},
      {"SYST:ERR:ALL? with none", "", nullptr, "SYST:ERR:ALL?", "0,\"No error\""},
      // *TST? and *OPT?
      {"*TST?: all well", "", nullptr, "*TST?", "0"},
      {"*TST? 1: the timer", "", stopTimer, "*TST?", "1"},
      {"*TST? 2: an output line", "", addFailingLine, "*TST?", "2"},
      {"*TST? 4: a recording", "", addFailingRecording, "*TST?", "4"},
      {"*OPT?: none", "", nullptr, "*OPT?", "0"},
      {"*OPT?: the outputs in use",
       "", [] {
         static GoodSink serial("ZOTREL_SERIAL /dev/ttyS0"), vcd("ZOTREL_VCD a.vcd"), more("ZOTREL_VCD b.vcd");
         addLineSink(&serial);
         addLineSink(&vcd);
         addLineSink(&more);
       },
       "*OPT?", "SERIAL,VCD"},
  };
}

TEST_F(RemoteStatus, EveryBitAgainstTheEventThatSetsItAsOneTable) {
  for (const BitCase& c : bitCases()) {
    SCOPED_TRACE(c.what);
    // Undoes the SetUp() gtest has already run, or the row before; each row starts from a reset
    // machine and two newly opened clients.
    TearDown();
    SetUp();
    if (*c.setup) {
      send(1, c.setup);
      work();
    }
    if (c.event) c.event();
    EXPECT_EQ(ask(1, c.query), c.expected);
    // 128 is the power-on bit, still unread: had client 1's error reached this session, more bits
    // would be set.
    EXPECT_EQ(ask(2, "*ESR?"), "128") << "client 2's event status is its own";
  }
}

// Errors are kept per client. Conditions belong to the instrument, but the event register that
// catches their edge is each client's own, so client 2's reading of 512 does not take it from
// client 1, and a second reading by client 2 gives 0.
TEST_F(RemoteStatus, EventRegistersAreEachClientsAndConditionsTheInstruments) {
  ask(1, "*ESR?;FOO");
  EXPECT_EQ(ask(2, "*STB?;SYST:ERR:COUN?"), "0;0") << "client 1's error is not client 2's";
  ask(1, "OUTP OFF");
  EXPECT_EQ(ask(2, "STAT:OPER:COND?;STAT:OPER?"), "512;512") << "the output's edge reaches every client";
  EXPECT_EQ(ask(1, "STAT:OPER?"), "512");
  EXPECT_EQ(ask(2, "STAT:OPER?"), "0");
}

// ---- waiting for a counted run

TEST_F(RemoteStatus, OpcQueryAnswersWhenTheBurstIsOverAndTheLinesIdle) {
  // *OPC? holds back the rest of this client's message, so RUN? and LIN? tell the state at the
  // moment the wait ends, and all three answers come in one line.
  send(1, "TRIG:SOUR BUS;BURS:COUN 2;INIT;*TRG;*OPC?;RUN?;LIN?");
  work();
  int ticked = 0;
  while (answers[1].empty() && ticked < 20) {
    EXPECT_NE(runFigures().state, RunState::idle) << "the run ended at tick " << ticked << " with no answer";
    ticks(1);
    ++ticked;
  }
  ASSERT_EQ(answers[1].size(), 1u);
  EXPECT_EQ(answers[1][0], "1;IDLE,2,1;0,1,1") << "the answer after the run's last cycle, the lines idle";
  EXPECT_EQ(ticked, 7) << "two cycles of three ticks, then the tick that ends the run";
}

TEST_F(RemoteStatus, AWaitingClientHoldsOnlyItself) {
  send(1, "TRIG:SOUR BUS;BURS:COUN 1;INIT;*OPC?;MULT?");
  work();
  EXPECT_TRUE(answers[1].empty()) << "armed, not triggered: the run is still to come";
  EXPECT_EQ(ask(2, "MULT 7;MULT?"), "7") << "another client goes on";
  ticks(5);
  EXPECT_TRUE(answers[1].empty()) << "no tick ends a run not yet triggered";
  EXPECT_EQ(ask(2, "*TRG;*IDN?").substr(0, 6), "ZOTREL");
  // Client 2's MULT 7 stretches the cycle from 3 ticks to 3 x 7 = 21, and the 5 ticks before the
  // trigger do not count; one more tick ends the run.
  ticks(3 * 7);   // one cycle of three units at the multiplier 7
  EXPECT_TRUE(answers[1].empty()) << "the run's one cycle plays";
  ticks(1);
  ASSERT_EQ(answers[1].size(), 1u);
  EXPECT_EQ(answers[1][0], "1;7") << "client 1's later command ran after its wait";
}

TEST_F(RemoteStatus, WaiHoldsTheClientsLaterCommands) {
  send(1, "TRIG:SOUR BUS;BURS:COUN 2;INIT;*TRG;*WAI;RUN?");
  work();
  EXPECT_TRUE(answers[1].empty());
  ticks(7);
  ASSERT_EQ(answers[1].size(), 1u);
  EXPECT_EQ(answers[1][0], "IDLE,2,1");
}

// *OPC does not hold: the *ESR? behind it answers at once with 0, and bit 0 comes with tick 4,
// after the 3 of the cycle. The first *ESR? clears the power-on bit, which would make the last
// reading 129.
TEST_F(RemoteStatus, OpcSetsItsBitWhenTheRunIsOver) {
  ask(1, "*ESR?");
  send(1, "TRIG:SOUR BUS;BURS:COUN 1;INIT;*TRG;*OPC;*ESR?");
  work();
  EXPECT_EQ(answers[1].back(), "0") << "the run plays: no bit yet";
  ticks(4);
  EXPECT_EQ(ask(1, "*ESR?"), "1");
}

struct EndCase {
  const char* what;
  uint32_t    client;     // who sends it
  const char* message;
  const char* answer;     // client 1's answer to "*OPC?;RUN?"
};

TEST_F(RemoteStatus, WhatEndsAWaitAsOneTable) {
  // A wait is over when its run can no longer finish as counted: aborted, reset to an endless
  // immediate run, made endless, or armed anew. RUN? behind the *OPC? tells which state it was
  // released into.
  const EndCase cases[] = {
      {"ABORt of another client", 2, "ABOR", "1;IDLE,0,0"},
      {"*RST of another client", 2, "*RST", "1;RUNNING,0,0"},
      {"the count made endless", 2, "BURS:COUN INF", "1;ARMED,0,0"},
      {"re-armed by another client", 2, "INIT", "1;ARMED,0,0"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    send(1, "TRIG:SOUR BUS;BURS:COUN 3;INIT;*OPC?;RUN?");
    ticks(3);
    EXPECT_TRUE(answers[1].empty());
    send(c.client, c.message);
    work();
    work();   // the wait is looked at again at the next idle poll
    ASSERT_EQ(answers[1].size(), 1u);
    EXPECT_EQ(answers[1][0], c.answer);
  }
}

// The run does end, 5 ticks being more than the 4 it needs; the 0 therefore shows that *CLS
// dropped the pending *OPC, and the power-on bit with it.
TEST_F(RemoteStatus, ClsEndsAPendingOpc) {
  ask(1, "TRIG:SOUR BUS;BURS:COUN 1;INIT;*OPC;*CLS");
  ask(2, "*TRG");
  ticks(5);
  EXPECT_EQ(ask(1, "*ESR?"), "0") << "the *OPC the *CLS ended sets nothing when the run ends";
}

TEST_F(RemoteStatus, AGoneClientWaitsForNothingAndGivesItsSlotBack) {
  // The message is queued before the client goes: its wait is dropped, but the MULT 3 behind it
  // still runs.
  send(1, "TRIG:SOUR BUS;BURS:COUN 5;INIT;*OPC?;MULT 3");
  post(RemoteEventKind::closed, 1);
  work();
  work();
  EXPECT_EQ(retired, std::vector<uint32_t>{1}) << "its slot free although nobody triggered the run";
  EXPECT_EQ(ask(2, "MULT?;RUN?"), "3;ARMED,0,0") << "what it sent before it went ran, the run still armed";
}

TEST_F(RemoteStatus, AWaitingClientsLaterMessagesStayCountedAsWaiting) {
  send(1, "TRIG:SOUR BUS;BURS:COUN 2;INIT;*WAI;MULT?");
  for (int i = 0; i < 100; ++i) send(1, "MULT?");
  // Client 1's first message is under way and held at *WAI, so it is not among the waiting; the
  // count is the 100 behind it.
  work();
  EXPECT_EQ(remoteQueuedMessages(remoteSlot(1)), 100) << "the network thread reads a client only while few wait";
  ask(2, "*TRG");
  ticks(7);
  for (int poll = 0; poll < 200 && answers[1].size() < 101; ++poll) work();
  EXPECT_EQ(answers[1].size(), 101u);
  EXPECT_EQ(remoteQueuedMessages(remoteSlot(1)), 0);
}

TEST_F(RemoteStatus, AnEndlessRunIsNoOperation) {
  EXPECT_EQ(ask(1, "BURS:COUN INF;INIT;*OPC?;RUN?"), "1;RUNNING,0,0");
  EXPECT_EQ(ask(1, "*OPC?"), "1") << "untouched: endless";
}

// *OPC? waits only for a run its own client started; client 2 started none, so the armed run of
// client 1 does not hold it.
TEST_F(RemoteStatus, ARunOfAnotherClientIsNotThisClientsOperation) {
  ask(1, "TRIG:SOUR BUS;BURS:COUN 3;INIT");
  EXPECT_EQ(ask(2, "*OPC?"), "1");
}

TEST_F(RemoteStatus, TriggersThatStartNothingAreRefused) {
  EXPECT_EQ(ask(1, "*TRG;SYST:ERR?"), "-211,\"Trigger ignored;the source is not BUS\"");
  EXPECT_EQ(ask(1, "TRIG:SOUR BUS;TRIG;SYST:ERR?"), "-211,\"Trigger ignored;nothing is armed\"");
  EXPECT_EQ(ask(1, "BURS:COUN 5;INIT;*TRG;*TRG;SYST:ERR?;RUN?"), "-211,\"Trigger ignored;nothing is armed\";RUNNING,0,0")
      << "the second while the run plays";
}

TEST_F(RemoteStatus, ResetSetsEveryRunSettingAndKeepsTheEnables) {
  // Each setting is moved away from its reset value first, so that *RST has to bring it back; the
  // enables must come through as 60, 48 and 512.
  ask(1, "*ESE 60;*SRE 48;STAT:OPER:ENAB 512;MULT 9;CH1:ENTR 1,44;BURS:COUN 4;TRIG:SOUR BUS;TRIG:SLOP NEG;"
         "INIT:CONT ON;OUTP OFF;TRIG:DEL 0.5;TRIG:TIM 2;BURS:STAT OFF");
  EXPECT_EQ(ask(1, "*RST;RUN?;BURS:COUN?;OUTP?;TRIG:SOUR?;TRIG:SLOP?;INIT:CONT?;MULT?;CH1:ENTR? 1"),
            "RUNNING,0,0;INF;1;IMM;POS;0;1;1");
  EXPECT_EQ(ask(1, "TRIG:DEL?;TRIG:TIM?;BURS:STAT?;SYST:ERR?"), "0;1;1;0,\"No error\"");
  EXPECT_EQ(ask(1, "*ESE?;*SRE?;STAT:OPER:ENAB?"), "60;48;512");
  ticks(2);
  EXPECT_NE(lineLevels().printer & 0xE0, 0) << "the lines play again";
}

// ---- turns

TEST_F(RemoteStatus, ClientsTakeTurnsCommandByCommand) {
  std::string longMessage;
  for (int i = 0; i < 40; ++i) longMessage += "CH1:ENTR? 1;";
  // Client 1's long message is queued whole before client 2's; only a change of turn after each
  // command lets the write in between its queries.
  send(1, longMessage);
  send(2, "CH1:ENTR 1,7;CH1:ENTR? 1");
  work();
  while (answers[1].empty()) work();
  std::string a = answers[1][0];
  // Entry 1 is 2 in the table of SetUp(): the first query reads that, the second already client
  // 2's 7.
  EXPECT_EQ(a.substr(0, 4), "2;7;") << "client 2's write took effect after one of client 1's queries: " << a;
  EXPECT_EQ(answers[2], std::vector<std::string>{"7"});
}

// ---- the front panel's lock

TEST_F(RemoteStatus, TheLockEndsWithItsClient) {
  ask(1, "SYST:RWL");
  EXPECT_TRUE(panelLocked());
  ask(2, "SYST:REM");
  EXPECT_FALSE(panelLocked()) << "REMote: the keys work";
  ask(1, "SYST:RWL");
  ask(1, "SYST:LOC");
  EXPECT_FALSE(panelLocked());
  ask(1, "SYST:RWL");
  // Only the going of the client that locked lifts the lock; client 2 is closed first to tell the
  // two apart.
  post(RemoteEventKind::closed, 2);
  work();
  EXPECT_TRUE(panelLocked()) << "another client's going leaves it";
  post(RemoteEventKind::closed, 1);
  work();
  EXPECT_FALSE(panelLocked()) << "its client gone";
}

}  // namespace
