// When the picture goes out: the host takes its input at the keyboard poll, but presents only
// at an idle poll (nothing drawn since the poll before), so a redraw that polls the keyboard
// half way (the waveforms' key drain) is never shown half done; a screen kept busy past the
// fallback is shown as it stands.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "display/screenFrame.h"
#include "display/waveform.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "tests/support/mainFlow.h"
#include "tests/support/screenSetup.h"
#include "tests/support/systemReset.h"
#include "tests/support/traceBand.h"

namespace {

int inputs = 0;
std::vector<bool> presented;   // per picture: were both traces on the screen
void countInput() { ++inputs; }
void recordPresent() { presented.push_back(bothTracesDrawn()); }
const Host recordingHost{"recording", testHostOpen, countInput, testHostNoWait, testHostNoop, nullptr, nullptr,
                         recordPresent};

struct Present : SystemTest {
  void SetUp() override {
    SystemTest::SetUp();
    setHost(&recordingHost);
    timerMode = 1;
    timerPeriodMs = 10.0L;
    openTestScreen();
    setTimerModePolling(true);   // as /T: every poll looks at the clock
    inputs = 0;
    presented.clear();
  }
  void TearDown() override {
    resetMainFlow();
    setHost(&testHost);
  }
  static void idlePolls(int n) {
    for (int i = 0; i < n; ++i) bioskey(1);
  }
  static void letInputFallDue() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

}  // namespace

TEST_F(Present, RedrawInterruptedByItsKeyDrainIsNotPresentedHalfDone) {
  drawScreen();
  refreshViews(0);
  idlePolls(3);
  ASSERT_FALSE(presented.empty());
  ASSERT_TRUE(presented.back()) << "the start table draws both traces";

  for (int round = 0; round < 5; ++round) {
    letInputFallDue();
    inputs = 0;
    presented.clear();
    refreshViews(0);             // clears the band, drains the keys, draws the traces
    ASSERT_GE(inputs, 1) << "the key drain took the host's input half way through the redraw";
    EXPECT_TRUE(presented.empty()) << "a picture went out in the middle of the redraw";
    idlePolls(2);
    ASSERT_GE(presented.size(), 1u) << "the idle poll after the redraw shows it";
    for (bool whole : presented) EXPECT_TRUE(whole);
  }
}

TEST_F(Present, SoftwareLoopPresentsOncePerInputTaken) {
  setTimerModePolling(false);    // without /T the loop polls millions of times a second
  drawScreen();
  //60 ms of polls and three inputs taken at least: a loaded machine may give this thread only a
  //part of the 60 ms, and then fewer polls fall after an input is due (5 s at most)
  auto start = std::chrono::steady_clock::now();
  for (auto spent = std::chrono::steady_clock::duration{};
       (spent < std::chrono::milliseconds(60) || inputs < 3) && spent < std::chrono::seconds(5);
       spent = std::chrono::steady_clock::now() - start)
    idlePolls(10000);
  ASSERT_GE(inputs, 3);
  EXPECT_LE(presented.size(), size_t(inputs + 1)) << "a picture for the new screen, then only for input taken since the last";
  EXPECT_GE(presented.size(), size_t(inputs)) << "every input taken is followed by a picture at the next idle poll";
}

TEST_F(Present, ScreenKeptBusyIsShownAfterTheFallback) {
  drawScreen();
  idlePolls(3);
  presented.clear();
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(350)) {
    touchScreen();               // a redraw that goes on: no poll is idle
    bioskey(1);
  }
  EXPECT_GE(presented.size(), 1u) << "a redraw longer than 100 ms must still be shown";
  EXPECT_LE(presented.size(), 4u) << "never more often than the fallback allows";
}
