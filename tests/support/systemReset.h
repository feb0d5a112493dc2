// The whole system as the program finds it when it starts: every module's state at zero, the
// machine at power-on with no sink, log, fake clock or tick hooks, the keyboard empty and the
// main flow's pump as boot wires it, runs untouched, no remote client, no notice, no hard copy
// under way, the real kernel, the text console in 25-line mode, the silent test host.
// SystemTest starts every test there, so a test sets only what it is about and inherits
// nothing from the test before it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "app/commandKeys.h"
#include "app/numericEntry.h"
#include "app/shell.h"
#include "display/screenFrame.h"
#include "output/consoleHooks.h"
#include "output/intervalTimer.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "pattern/timingSummary.h"
#include "platform/control/hardcopy.h"
#include "platform/control/notice.h"
#include "platform/control/remote.h"
#include "platform/control/runControl.h"
#include "platform/dos/conio.h"
#include "platform/dos/vectors.h"
#include "platform/hosts/lines/kernelSeam.h"
#include "platform/hosts/none/noneHost.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"
#include "remote/remoteSession.h"
#include "tests/support/mainFlow.h"
#include "tests/support/scratchDir.h"
#include "tests/support/screenSetup.h"

inline void resetSystem() {
  resetMachine();                 // latches, 8253, 8259, BIOS area; no sinks, no port log, real clock
  setTimerDriver(nullptr);
  setTickHooks(nullptr);          // no gate on the tick paths: boot puts the runs' there
  setKernelCalls(nullptr);        // the device sinks talk to the real kernel
  resetMainFlow();                // key buffer, key script, idle pump and its workers, the recordings' news
  setRunInputs(false, false);     // runs: no input line, at power-on, wired to nothing
  resetRuns();
  setRunTick(nullptr);
  setRunChannels(nullptr);
  setRunTimer(nullptr);
  resetRemoteLink();              // remote: queues empty, no runner, no listener
  resetRemoteSessions();          // no client, nothing waiting
  resetNotices();
  setHardcopyPattern(nullptr);    // no copy under way, the usual name, numbered from 1 again
  setHost(&testHost);
  testHostOpenResult = 0;
  for (int vector : {0x05, 0x06, 0x08}) setvect(vector, nullptr);

  resetPatternTable();            // pattern: held values 0, multiplier 1
  std::memset(phaseEndTime, 0, sizeof phaseEndTime);
  std::memset(channelTotal, 0, sizeof channelTotal);
  std::memset(channelPhaseCount, 0, sizeof channelPhaseCount);
  cycleLength = divisionUnits = 0;
  divisionCount = 0;

  resetSequencer();               // output: channels idle, outputEnabled 0
  countsPer10ms = timerCount = 0;
  savedTimerVector = nullptr;
  savedIrqMasks = touchedIrqBits = 0;
  savedCopyVector = savedStopVector = nullptr;

  timerMode = 0;                  // application shell
  timerPeriodMs = 0.0L;
  dataFileGiven = 0;
  cursorCell = 0;
  quitRequested = 0;
  entryActive = entryLength = 0;
  std::memset(entryBuffer, 0, sizeof entryBuffer);

  textmode(0);                    // console: cleared, whole-screen window, normal attribute
  _setcursortype(1);
  showFunctionKeyLine();
}

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSystem(); }
};

// The same on the headless host, with graphics open (once for the suite) as start-up leaves
// them: where the editor's commands, the entry field and the loop run and draw.
class HeadlessSystemTest : public SystemTest {
 protected:
  static void SetUpTestSuite() {
    setHost(noneHost());
    initGraphics();
  }
  void SetUp() override {
    SystemTest::SetUp();
    setHost(noneHost());
  }
};

// ...and in a fresh temporary directory of its own, where ZOTREL.DAT is read and saved. A death
// test's child runs SetUp again and leaves by exit(), never reaching TearDown: the directory it
// made goes at exit.
class HeadlessInTemporaryDirectory : public HeadlessSystemTest {
 protected:
  void SetUp() override {
    HeadlessSystemTest::SetUp();
    ASSERT_TRUE(scratch.enter());
  }
  void TearDown() override { scratch.remove(); }
  ScratchDir scratch;
};
