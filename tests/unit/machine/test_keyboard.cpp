// The keyboard: buffer, shift state, COPY/STOP/break at the poll, the host's input and wait,
// and the key script typing only at idle polls.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/control/keyscript.h"
#include "platform/dos/conio.h"
#include "platform/dos/dos.h"
#include "platform/dos/vectors.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/textscreen.h"
#include "tests/support/mainFlow.h"
#include "tests/support/scratchDir.h"
#include "tests/support/systemReset.h"

namespace {

int inputs = 0, waits = 0;
uint8_t liveShift = 0;
void countInput() { ++inputs; }
void countWait(int ms) {
  ++waits;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
uint8_t hostShift() { return liveShift; }

const Host fakeHost = {"fake", nullptr, countInput, countWait, nullptr, nullptr, nullptr};
const Host shiftHost = {"shift", nullptr, countInput, countWait, nullptr, nullptr, hostShift};

class Keyboard : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    setHost(&fakeHost);
    inputs = waits = 0;
  }
  void TearDown() override {
    resetMainFlow();
    setHost(nullptr);
  }
  void script(const char* text) {
    std::vector<ScriptWord> words;
    std::string error;
    ASSERT_EQ(parseKeyScript(text, words, error), 0) << error;
    startKeyScript(words);
  }
};

TEST_F(Keyboard, PeekKeepsReadTakesInOrder) {
  EXPECT_EQ(bioskey(1), 0);
  postKey(0x3A00, 0);
  postKey(0x1C0D, 0);
  EXPECT_EQ(bioskey(1), 0x3A00);
  EXPECT_EQ(bioskey(1), 0x3A00);
  EXPECT_EQ(bioskey(0), 0x3A00);
  EXPECT_EQ(bioskey(0), 0x1C0D);
  EXPECT_EQ(bioskey(1), 0);
}

TEST_F(Keyboard, SixteenPressesAreKeptMoreAreLost) {
  for (int i = 0; i < 20; ++i) postKey((uint16_t)(0x0100 + i), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bioskey(0), 0x0100 + i);
  EXPECT_EQ(bioskey(1), 0);
}

TEST_F(Keyboard, ShiftStateOfTheLastKey) {
  postKey(0x3600, shiftKey);
  postKey(0x3700, ctrlKey);
  EXPECT_EQ(bioskey(0), 0x3600);
  EXPECT_EQ(bioskey(2), shiftKey);
  EXPECT_EQ(bioskey(0), 0x3700);
  EXPECT_EQ(bioskey(2), ctrlKey);
  setShiftState(shiftKey | ctrlKey);
  EXPECT_EQ(bioskey(2), shiftKey | ctrlKey);
}

TEST_F(Keyboard, LiveShiftFromTheHostUnlessTheScriptTyped) {
  setHost(&shiftHost);
  liveShift = ctrlKey;
  postKey(0x3A00, 0);
  EXPECT_EQ(bioskey(0), 0x3A00);
  EXPECT_EQ(bioskey(2), ctrlKey);
  postScriptKey(0x3A00, shiftKey);
  EXPECT_EQ(bioskey(0), 0x3A00);
  EXPECT_EQ(bioskey(2), shiftKey);  // the script's S- holds until the next key
  postKey(0x3B00, 0);
  EXPECT_EQ(bioskey(0), 0x3B00);
  EXPECT_EQ(bioskey(2), ctrlKey);
}

int copies = 0, stops = 0, breaks = 0;
void onCopy() { ++copies; }
void onStop() { ++stops; }
int onBreak() { ++breaks; return 1; }

TEST_F(Keyboard, CopyStopAndBreakRunAtThePollInTheMainFlow) {
  InterruptHandler old5 = getvect(0x05), old6 = getvect(0x06);
  setvect(0x05, onCopy);
  setvect(0x06, onStop);
  ctrlbrk(onBreak);
  copies = stops = breaks = 0;
  postSpecial(specialCopy);
  postSpecial(specialStop);
  postSpecial(specialBreak);
  postSpecial(specialBreak);
  EXPECT_EQ(copies + stops + breaks, 0);  // nothing until the program polls
  postKey(0x1C0D, 0);
  EXPECT_EQ(bioskey(1), 0x1C0D);          // the key is still there behind them
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(breaks, 2);
  bioskey(1);
  EXPECT_EQ(copies, 1);
  setvect(0x05, old5);
  setvect(0x06, old6);
}

// Presses are posted on the flow that reads them; around the ring many times, interleaved with
// reads, none is lost while there is room, none is reordered or doubled.
TEST_F(Keyboard, TheRingKeepsOrderAsItWrapsAround) {
  int next = 1, expected = 1;
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < 1 + round % 5 && next - expected < 16; ++i) postKey((uint16_t)next++, 0);
    for (int i = 0; i < 1 + round % 3 && bioskey(1); ++i) ASSERT_EQ(bioskey(0), expected++);
  }
  while (bioskey(1)) ASSERT_EQ(bioskey(0), expected++);
  EXPECT_EQ(expected, next);
}

int wakes = 0;
void countWake() { ++wakes; }

// A key comes from the main flow itself (the host's input, the script, a remote command): it
// needs no wake. What may come from another thread or a signal handler wakes the idle wait.
TEST_F(Keyboard, OnlyWhatComesFromElsewhereWakesTheMainFlow) {
  const Host wakingHost = {"waking", nullptr, countInput, countWait, nullptr, nullptr, nullptr, nullptr, countWake};
  setHost(&wakingHost);
  wakes = 0;
  postKey(0x1C0D, 0);
  postScriptKey(0x1C0D, 0);
  EXPECT_EQ(wakes, 0);
  postSpecial(specialStop);
  EXPECT_EQ(wakes, 1);
  requestQuit();
  EXPECT_EQ(wakes, 2);
}

TEST_F(Keyboard, HostTakesInputEveryFewMilliseconds) {
  //60 ms of polls and three inputs taken at least: a loaded machine may give this thread only a
  //part of the 60 ms (5 s at most)
  auto start = std::chrono::steady_clock::now();
  for (auto spent = std::chrono::steady_clock::duration{};
       (spent < std::chrono::milliseconds(60) || inputs < 3) && spent < std::chrono::seconds(5);
       spent = std::chrono::steady_clock::now() - start)
    for (int i = 0; i < 10000; ++i) bioskey(1);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(inputs, 3);
  EXPECT_LE(inputs, ms / 3 + 2);  // at most every ~4 ms (coarse clock)
  EXPECT_EQ(waits, 0);           // software-loop mode never waits
}

TEST_F(Keyboard, TimerModeIdlePollWaits) {
  setTimerModePolling(true);
  for (int i = 0; i < 5; ++i) bioskey(1);
  EXPECT_GE(waits, 3);  // every idle poll after the first
  int before = waits;
  for (int i = 0; i < 5; ++i) {
    cputs("x");          // a redraw in progress: its key drain must not sleep
    bioskey(1);
  }
  EXPECT_EQ(waits, before);
}

TEST_F(Keyboard, QuitRequest) {
  EXPECT_FALSE(hostQuitRequested());
  requestQuit();
  EXPECT_TRUE(hostQuitRequested());
  EXPECT_EQ(bioskey(0), 0);  // nothing will come: the loop gets to see the request
}

// --- the key script ---

TEST_F(Keyboard, ScriptTypesOnlyAtIdlePolls) {
  script("Up S-Down");
  EXPECT_EQ(bioskey(1), 0);        // the first poll has no poll before it
  EXPECT_EQ(bioskey(1), 0x3A00);   // idle: the key is typed
  EXPECT_EQ(bioskey(1), 0x3A00);   // and waits until read
  EXPECT_EQ(bioskey(0), 0x3A00);
  EXPECT_EQ(bioskey(1), 0);        // the poll before found a key
  cputs("redraw");
  EXPECT_EQ(bioskey(1), 0);        // the screen changed since
  EXPECT_EQ(bioskey(1), 0x3D00);
  EXPECT_EQ(bioskey(0), 0x3D00);
  EXPECT_EQ(bioskey(2), shiftKey);
  EXPECT_FALSE(keyScriptActive());
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bioskey(1), 0);  // used up: the keyboard stays empty
}

TEST_F(Keyboard, ScriptNeverTypesDuringARedraw) {
  script("Return");
  for (int i = 0; i < 100; ++i) {
    cputs("x");                   // every poll sees a fresh write
    EXPECT_EQ(bioskey(1), 0);
  }
  EXPECT_EQ(bioskey(1), 0x1C0D);
}

TEST_F(Keyboard, WaitLetsNIdlePollsGoBy) {
  for (int n : {0, 1, 5}) {
    resetMainFlow();
    setHost(&fakeHost);
    script(("wait:" + std::to_string(n) + " F10").c_str());
    EXPECT_EQ(bioskey(1), 0);  // not idle: no poll before it
    int empty = 0;
    while (bioskey(1) == 0) ++empty;
    EXPECT_EQ(empty, n) << "wait:" << n;
    EXPECT_EQ(bioskey(0), 0x6B00);
  }
}

TEST_F(Keyboard, MsKeepsTheKeyboardEmptyForThatLong) {
  script("ms:30 Return");
  auto start = std::chrono::steady_clock::now();
  while (bioskey(1) == 0) {
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(bioskey(0), 0x1C0D);
}

TEST_F(Keyboard, ReadWaitsForTheScriptsKey) {
  script("wait:3 5");
  EXPECT_EQ(bioskey(0), 0x0535);
}

TEST_F(Keyboard, ScriptSpecialsAndShot) {
  InterruptHandler old5 = getvect(0x05);
  setvect(0x05, onCopy);
  copies = 0;
  std::string base = scratchDir() + "/kbshot";
  std::filesystem::remove(base + ".txt");
  gotoxy(1, 1);
  cputs("shot me");
  script(("Copy shot:" + base + " Up").c_str());
  bioskey(1);
  EXPECT_EQ(bioskey(1), 0);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(bioskey(1), 0);        // the shot
  std::ifstream txt(base + ".txt");
  std::string first;
  std::getline(txt, first);
  EXPECT_EQ(first, "shot me" + std::string(73, ' '));
  EXPECT_TRUE(std::filesystem::exists(base + ".attr"));
  EXPECT_EQ(bioskey(1), 0x3A00);
  setvect(0x05, old5);
}

}  // namespace
