// The console hooks: COPY holds the outputs off while the previous handler runs, STOP does
// nothing, a break lets the program go on, a device error fails the call without a prompt.
#include <gtest/gtest.h>
#include <cstdio>
#include <vector>
#include "output/consoleHooks.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/dos.h"
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "tests/support/systemReset.h"

namespace {
int16_t seenDuringCopy = -1;
int machineCopies = 0;
int machineStops = 0;
void machineCopy() {
  ++machineCopies;
  seenDuringCopy = outputEnabled.load();
}
void machineStop() { ++machineStops; }

std::vector<uint8_t> printerWrites;
void logPrinter(uint64_t, bool out, int port, uint8_t value) {
  if (out && port == 0x40) printerWrites.push_back(value);
}

class ConsoleHooks : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    setvect(0x05, machineCopy);
    setvect(0x06, machineStop);
    machineCopies = 0;
    machineStops = 0;
    seenDuringCopy = -1;
    installConsoleHooks();
  }
  void TearDown() override {
    restoreConsoleHooks();
    setPortLog(nullptr);
  }
};

//ch1: on 2 ticks, off 3; ch2: start delay 1, on 4 (held values are shown values - 1)
void loadPattern() {
  PatternTable[1][0].store(1);
  PatternTable[2][0].store(2);
  PatternTable[3][0].store(~0);
  PatternTable[0][1].store(1);
  PatternTable[1][1].store(3);
  PatternTable[2][1].store(~0);
}
}  // namespace

TEST_F(ConsoleHooks, InstallHooksBothVectorsAndRestorePutsThemBack) {
  EXPECT_EQ(getvect(0x05), copyKeyHook);
  EXPECT_EQ(getvect(0x06), stopKeyHook);
  EXPECT_EQ(savedCopyVector, machineCopy);
  EXPECT_EQ(savedStopVector, machineStop);
  restoreConsoleHooks();
  EXPECT_EQ(getvect(0x05), machineCopy);
  EXPECT_EQ(getvect(0x06), machineStop);
  installConsoleHooks();
}

TEST_F(ConsoleHooks, CopyRunsThePreviousHandlerWithOutputsOff) {
  struct Case {
    int16_t before;
  } cases[] = {{1}, {0}};  //running; before start-up enabled the outputs (or after shutdown)
  for (Case c : cases) {
    outputEnabled.store(c.before);
    callInterrupt(0x05);
    EXPECT_EQ(seenDuringCopy, 0);
    EXPECT_EQ(outputEnabled.load(), c.before);
  }
  EXPECT_EQ(machineCopies, 2);
}

TEST_F(ConsoleHooks, StopDoesNothing) {
  outputEnabled.store(1);
  setPortLog(logPrinter);
  callInterrupt(0x06);
  EXPECT_EQ(machineStops, 0);
  EXPECT_EQ(outputEnabled.load(), 1);
  EXPECT_TRUE(printerWrites.empty());
}

TEST_F(ConsoleHooks, CopyInSoftwareLoopModeLeavesTheSequenceWhereItWas) {
  loadPattern();
  outputEnabled.store(1);
  printerWrites.clear();
  setPortLog(logPrinter);
  for (int i = 0; i < 7; ++i) sequencerTick(0);
  callInterrupt(0x05);
  for (int i = 0; i < 13; ++i) sequencerTick(0);
  setPortLog(nullptr);
  std::vector<uint8_t> withCopy = printerWrites;

  resetMachine();
  resetSequencer();
  outputEnabled.store(1);
  printerWrites.clear();
  setPortLog(logPrinter);
  for (int i = 0; i < 20; ++i) sequencerTick(0);
  setPortLog(nullptr);
  EXPECT_EQ(withCopy, printerWrites);
}

TEST_F(ConsoleHooks, BreakLetsTheProgramGoOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EQ(breakHandler(), 1);
  //a break as Ctrl-C, Ctrl-Break and SIGINT post it, delivered at the keyboard poll: the
  //program goes on to its own exit (without the hook the break ends it with exit code 1)
  EXPECT_EXIT(
      {
        postSpecial(specialBreak);
        bioskey(1);
        deliverBreak();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

namespace {
int answersZero() { return 0; }
}

TEST(BreakWithoutHook, EndsTheProgramWithExitCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(deliverBreak(), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        ctrlbrk(answersZero);
        deliverBreak();
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(ConsoleHooks, CriticalErrorFailsTheCallWithoutAPrompt) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int action = criticalError(0x02, 0x0000, 0, 0);  //drive not ready
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(action, 3);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}
