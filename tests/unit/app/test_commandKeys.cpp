// The editor's key commands: cursor moves, steps at the limits, REPT mark and cycle restart,
// insert and delete, quitting, and single stores while ticks run in another thread.
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <set>
#include <thread>
#include <vector>
#include <unistd.h>

#include "app/commandKeys.h"
#include "app/shell.h"
#include "display/screenFrame.h"
#include "output/sequencer.h"
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/dos/ports.h"
#include "platform/hosts/none/noneHost.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/textscreen.h"
#include "tests/support/systemReset.h"
#include "tests/support/distinctTable.h"

namespace {

constexpr uint8_t S = shiftKey, C = ctrlKey, SC = shiftKey | ctrlKey;

struct Snapshot {
  int16_t table[entryCount][channelCount];
  int16_t multiplier;
};

Snapshot snapshot() {
  Snapshot s{};
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) s.table[e][c] = PatternTable[e][c].load();
  s.multiplier = clockMultiplier.load();
  return s;
}

void fillDistinct() { fillDistinctEntries(); }

void press(uint16_t scan, uint8_t shift = 0) {
  setShiftState(shift);
  runCommandKey(scan, static_cast<int16_t>(cursorCell / entryCount), static_cast<int16_t>(cursorCell % entryCount));
}

class Commands : public HeadlessSystemTest {};

// ---- cursor moves: (start cell, key, modifiers) -> new cell
struct Move { int16_t from; uint16_t scan; uint8_t shift; int16_t to; };

TEST_F(Commands, CursorMovesAsOneTable) {
  const Move moves[] = {
    // plain: column by column up and down, row by row left and right, 0 and 279 joined
    {0, scanUp, 0, 279},     {279, scanDown, 0, 0},    {0, scanLeft, 0, 279},   {279, scanRight, 0, 0},
    {5, scanUp, 0, 264},     {265, scanDown, 0, 6},    {145, scanUp, 0, 125},   {40, scanUp, 0, 20},
    {19, scanUp, 0, 278},    {260, scanDown, 0, 1},    {139, scanDown, 0, 159}, {125, scanDown, 0, 145},
    {19, scanRight, 0, 20},  {20, scanLeft, 0, 19},    {139, scanRight, 0, 140}, {140, scanLeft, 0, 139},
    // SHIFT: top and bottom rows of the channel, then the other channel
    {45, scanUp, S, 5},      {5, scanUp, S, 145},      {145, scanUp, S, 5},
    {5, scanDown, S, 125},   {125, scanDown, S, 265},  {265, scanDown, S, 125},
    {279, scanUp, S, 159},   {140, scanDown, S, 260},
    {47, scanLeft, S, 40},   {47, scanRight, S, 59},   {40, scanLeft, S, 40},   {279, scanRight, S, 279},
    // CTRL: the same entry of the other channel; CTRL-left and right as plain
    {5, scanUp, C, 145},     {145, scanUp, C, 5},      {5, scanDown, C, 145},   {200, scanDown, C, 60},
    {47, scanLeft, C, 46},   {47, scanRight, C, 48},   {0, scanLeft, C, 279},   {279, scanRight, C, 0},
    // both: SHIFT is tested first
    {45, scanUp, SC, 5},     {5, scanDown, SC, 125},   {47, scanLeft, SC, 40},  {47, scanRight, SC, 59},
  };
  for (const Move& m : moves) {
    cursorCell = m.from;
    press(m.scan, m.shift);
    EXPECT_EQ(cursorCell, m.to) << "from " << m.from << " scan 0x" << std::hex << m.scan << " shift 0x" << int(m.shift);
  }
}

TEST_F(Commands, CursorMovesChangeNoValue) {
  fillDistinct();
  Snapshot before = snapshot();
  for (uint16_t scan : {scanUp, scanDown, scanLeft, scanRight})
    for (uint8_t shift : {uint8_t(0), S, C, SC}) press(scan, shift);
  Snapshot after = snapshot();
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
}

// ---- value steps: the held value after one press
struct Step { int16_t entry; int16_t held; uint16_t scan; uint8_t shift; int16_t expected; };

TEST_F(Commands, PhaseStepsStayInRange) {
  const Step steps[] = {
    {5, 9998, scanRollUp, 0, 9998},     {5, 9950, scanRollUp, C, 9998},    {5, 9898, scanRollUp, C, 9998},
    {5, 9897, scanRollUp, C, 9997},     {5, 9990, scanRollUp, S, 9998},    {5, 200, scanRollUp, SC, 300},
    {5, 200, scanRollUp, S, 210},       {5, 200, scanRollUp, 0, 201},
    {5, 0, scanRollDown, 0, 0},         {5, 5, scanRollDown, S, 0},        {5, 99, scanRollDown, C, 0},
    {5, 200, scanRollDown, SC, 100},    {5, 200, scanRollDown, 0, 199},
    // on a REPT mark: the mark goes, the value under it is stepped, in one store
    {5, ~7, scanRollUp, 0, 8},          {5, ~7, scanRollDown, 0, 6},       {5, ~0, scanRollDown, 0, 0},
    {5, ~0, scanRollUp, S, 10},         {5, ~9998, scanRollUp, C, 9998},   {5, ~9998, scanRollDown, C, 9898},
    {139, ~3, scanRollDown, S, 0},
    // the start delay: 0..9998 held raw
    {0, 9998, scanRollUp, 0, 9998},     {0, 0, scanRollDown, SC, 0},       {0, 3, scanRollUp, S, 13},
  };
  for (int channel = 0; channel < channelCount; ++channel)
    for (const Step& s : steps) {
      fillDistinct();
      PatternTable[s.entry][channel].store(static_cast<int16_t>(s.held));
      Snapshot before = snapshot();
      cursorCell = static_cast<int16_t>(channel * entryCount + s.entry);
      press(s.scan, s.shift);
      Snapshot after = snapshot();
      EXPECT_EQ(after.table[s.entry][channel], s.expected)
          << "ch" << channel + 1 << " entry " << s.entry << " held " << s.held << " scan 0x" << std::hex << s.scan
          << " shift 0x" << int(s.shift);
      after.table[s.entry][channel] = before.table[s.entry][channel];
      EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before)) << "another value changed";
      EXPECT_EQ(cursorCell, channel * entryCount + s.entry);
    }
}

TEST_F(Commands, MultiplierStepsStayInRange) {
  const Step steps[] = {
    {0, 9950, scanClockUp, C, 9998},  {0, 9998, scanClockUp, 0, 9998},  {0, 9990, scanClockUp, S, 9998},
    {0, 5, scanClockUp, 0, 6},        {0, 5, scanClockUp, SC, 105},
    {0, 0, scanClockDown, 0, 0},      {0, 3, scanClockDown, S, 0},      {0, 150, scanClockDown, SC, 50},
    {0, 99, scanClockDown, C, 0},     {0, 9998, scanClockDown, 0, 9997},
  };
  for (const Step& s : steps) {
    fillDistinct();
    clockMultiplier.store(s.held);
    Snapshot before = snapshot();
    cursorCell = 17;
    press(s.scan, s.shift);
    Snapshot after = snapshot();
    EXPECT_EQ(after.multiplier, s.expected) << "held " << s.held << " scan 0x" << std::hex << s.scan << " shift 0x" << int(s.shift);
    after.multiplier = before.multiplier;
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before)) << "the table changed";
  }
}

// ---- RETURN: the REPT mark and the cycle restart
TEST_F(Commands, ReturnTogglesTheMarkAndResetsTheSequencer) {
  PatternTable[7][1].store(41);
  cursorCell = entryCount + 7;
  channelState[0].store(1);
  channelState[1].store(1);
  press(scanReturn, SC);   // modifiers play no part
  EXPECT_EQ(PatternTable[7][1].load(), ~41);
  EXPECT_EQ(channelState[0].load(), 0);
  EXPECT_EQ(channelState[1].load(), 0);
  channelState[0].store(1);
  press(scanReturn);
  EXPECT_EQ(PatternTable[7][1].load(), 41);
  EXPECT_EQ(channelState[0].load(), 0);
}

TEST_F(Commands, ReturnOnTheStartDelayOnlyRestarts) {
  fillDistinct();
  Snapshot before = snapshot();
  cursorCell = entryCount;   // ch2 entry 0
  channelState[0].store(1);
  channelState[1].store(1);
  uint64_t drawn = screenGeneration();
  press(scanReturn);
  Snapshot after = snapshot();
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
  EXPECT_EQ(screenGeneration(), drawn) << "RETURN on entry 0 redraws nothing";
  EXPECT_EQ(channelState[0].load(), 0);
  EXPECT_EQ(channelState[1].load(), 0);
}

std::vector<std::string> portAccesses;
void recordPort(uint64_t, bool out, int port, uint8_t value) {
  char line[32];
  std::snprintf(line, sizeof line, "%s %02x %02x", out ? "out" : "in", port, value);
  portAccesses.push_back(line);
}

TEST_F(Commands, ReturnRestartsTheCycleAtTheNextTick) {
  for (int c = 0; c < channelCount; ++c) {   // both: start delay 0, phases of 5 and 5
    PatternTable[1][c].store(4);
    PatternTable[2][c].store(4);
  }
  outportb(0x40, 0x00);
  outputEnabled.store(1);
  for (int i = 0; i < 8; ++i) sequencerTick(0);   // into phase 2 of the first cycle
  ASSERT_EQ(phaseIndex[0], 2);
  uint8_t before = inportb(0x40);
  ASSERT_EQ(before & 0x03, 0) << "both channels in their off phase";

  portAccesses.clear();
  setPortLog(recordPort);
  cursorCell = 30;
  press(scanReturn);
  EXPECT_TRUE(portAccesses.empty()) << "the restart itself touches no port: " << portAccesses.front();
  sequencerTick(0);
  setPortLog(nullptr);

  uint8_t after = inportb(0x40);
  EXPECT_EQ((before ^ after) & 0x10, 0x10) << "D4 turns over at the cycle start";
  EXPECT_EQ(after & 0x03, 0x03) << "both channels start again with phase 1 (on)";
  EXPECT_EQ(phaseIndex[0], 1);
  EXPECT_EQ(phaseIndex[1], 1);
  EXPECT_EQ(phaseCounter[0], 5);
  EXPECT_EQ(phaseCounter[1], 5);
  EXPECT_EQ(PatternTable[30][0].load(), ~0) << "the mark far behind the running phases";
}

// ---- INS and DEL
TEST_F(Commands, InsertAndDeleteLeaveTheStartDelayAlone) {
  fillDistinct();
  Snapshot before = snapshot();
  for (int16_t cell : {int16_t(0), int16_t(entryCount)}) {
    cursorCell = cell;
    uint64_t drawn = screenGeneration();
    press(scanInsert);
    press(scanDelete);
    EXPECT_EQ(screenGeneration(), drawn) << "INS and DEL on entry 0 redraw nothing";
  }
  Snapshot after = snapshot();
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
}

TEST_F(Commands, InsertAndDeleteOnTheLastEntry) {
  for (uint16_t scan : {scanInsert, scanDelete})
    for (int channel = 0; channel < channelCount; ++channel) {
      fillDistinct();
      PatternTable[139][channel].store(~77);
      Snapshot expected = snapshot();
      expected.table[139][channel] = 0;
      cursorCell = static_cast<int16_t>(channel * entryCount + 139);
      press(scan);
      Snapshot after = snapshot();
      EXPECT_EQ(0, std::memcmp(&expected, &after, sizeof after)) << "scan 0x" << std::hex << scan << " ch" << channel + 1;
    }
}

TEST_F(Commands, InsertShiftsOneChannelUpWithItsMarks) {
  fillDistinct();
  Snapshot before = snapshot();
  cursorCell = entryCount + 10;   // ch2 entry 10
  press(scanInsert, SC);
  for (int e = 0; e < entryCount; ++e) {
    EXPECT_EQ(PatternTable[e][0].load(), before.table[e][0]) << "ch1 entry " << e;
    int16_t want = e < 10 ? before.table[e][1] : e == 10 ? 0 : before.table[e - 1][1];
    EXPECT_EQ(PatternTable[e][1].load(), want) << "ch2 entry " << e;
  }
  EXPECT_EQ(cursorCell, entryCount + 10);
  EXPECT_LT(PatternTable[14][1].load(), 0) << "the mark of entry 13 is now on 14";
}

TEST_F(Commands, DeleteShiftsOneChannelDownWithItsMarks) {
  fillDistinct();
  Snapshot before = snapshot();
  cursorCell = 10;   // ch1 entry 10
  channelState[0].store(1);
  press(scanDelete);
  for (int e = 0; e < entryCount; ++e) {
    int16_t want = e < 10 ? before.table[e][0] : e == 139 ? 0 : before.table[e + 1][0];
    EXPECT_EQ(PatternTable[e][0].load(), want) << "ch1 entry " << e;
    EXPECT_EQ(PatternTable[e][1].load(), before.table[e][1]) << "ch2 entry " << e;
  }
  EXPECT_LT(PatternTable[12][0].load(), 0) << "the mark of entry 13 is now on 12";
  EXPECT_EQ(cursorCell, 10);
  EXPECT_EQ(channelState[0].load(), 1) << "only RETURN restarts the cycle";
}

TEST_F(Commands, KeysOutsideTheTableDoNothing) {
  fillDistinct();
  cursorCell = 47;
  channelState[0].store(1);
  Snapshot before = snapshot();
  uint64_t drawn = screenGeneration();
  for (uint16_t scan : {0x0F, 0x3E, 0x00, 0x62, 0x8A, 0x9B, 0xFF}) press(scan);
  Snapshot after = snapshot();
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
  EXPECT_EQ(cursorCell, 47);
  EXPECT_EQ(quitRequested, 0);
  EXPECT_EQ(channelState[0].load(), 1);
  EXPECT_EQ(screenGeneration(), drawn);
}

// ---- f10 and SHIFT-f10
class InTemporaryDirectory : public HeadlessInTemporaryDirectory {};

TEST_F(InTemporaryDirectory, F10SavesToZotrelDatAndQuits) {
  PatternTable[3][1].store(~9);
  clockMultiplier.store(4);
  press(scanF10);
  EXPECT_EQ(quitRequested, 1);
  ASSERT_TRUE(std::filesystem::exists("ZOTREL.DAT"));
  resetPatternTable();
  ASSERT_EQ(loadPatternFile("ZOTREL.DAT"), 0);
  EXPECT_EQ(PatternTable[3][1].load(), ~9);
  EXPECT_EQ(clockMultiplier.load(), 4);
}

TEST_F(InTemporaryDirectory, ShiftF10QuitsWithoutSaving) {
  press(scanShiftF10);
  EXPECT_EQ(quitRequested, 1);
  EXPECT_FALSE(std::filesystem::exists("ZOTREL.DAT"));
}

void dumpTextScreenToStderr() {
  for (int row = 1; row <= textRows; ++row) std::fprintf(stderr, "%s\n", textRowUtf8(row).c_str());
  std::fprintf(stderr, "printer=%02x\n", inportb(0x40));
}

TEST_F(InTemporaryDirectory, F10IntoAFailingSaveEndsWithTheMessageOnTheTextScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::filesystem::create_directory("ZOTREL.DAT");   // nothing can be written under that name
  const std::string state = (std::filesystem::current_path() / "state").string();
  setenv("XDG_STATE_HOME", state.c_str(), 1);          // the rescued table stays here, not in the home
  outportb(0x40, 0xF5);
  textattr(15);
  cputs("something on the screen");
  EXPECT_EXIT(
      {
        std::atexit(dumpTextScreenToStderr);
        press(scanF10);
      },
      ::testing::ExitedWithCode(1), "Err:ﾃﾞｰﾀﾌｧｲﾙ書き込みｴﾗｰ.*printer=f5");
  EXPECT_TRUE(std::filesystem::is_directory("ZOTREL.DAT"));
}

// ---- single stores: a tick thread never sees an intermediate value
TEST_F(Commands, TicksNeverSeeAnIntermediateValue) {
  // ch1: phase 1 is the stepped entry, then one phase of 1 and a mark; ch2 empty
  PatternTable[3][0].store(~0);
  PatternTable[1][1].store(~0);
  outputEnabled.store(1);

  std::atomic<bool> stop{false};
  std::atomic<long> ticks{0}, phaseOneStarts{0}, badEntry{0}, badMultiplier{0}, badCounter{0};
  std::atomic<int> lastBadEntry{0};
  // every held value a tick read, of the entry and of the multiplier, by its 16 bits
  static std::atomic<bool> tickSawEntry[65536], tickSawMultiplier[65536];
  for (auto& s : tickSawEntry) s = false;
  for (auto& s : tickSawMultiplier) s = false;
  std::thread ticker([&] {
    int16_t lastIndex = -1;
    while (!stop.load(std::memory_order_relaxed)) {
      sequencerTick(0);
      if (++ticks % 256 == 0) std::this_thread::yield();   // one core: let the editor go on
      int16_t v = PatternTable[1][0].load();
      tickSawEntry[uint16_t(v)].store(true, std::memory_order_relaxed);
      if (v > heldMax || (v < 0 && v != ~0 && v != ~heldMax)) { ++badEntry; lastBadEntry = v; }
      int16_t m = clockMultiplier.load();
      tickSawMultiplier[uint16_t(m)].store(true, std::memory_order_relaxed);
      if (m < 0 || m > heldMax) ++badMultiplier;
      if (channelState[0].load() == 1 && (phaseCounter[0] < 1 || phaseCounter[0] > 9999 * 9999)) ++badCounter;
      if (phaseIndex[0] == 1 && lastIndex != 1) ++phaseOneStarts;
      lastIndex = phaseIndex[0];
    }
  });

  cursorCell = 1;   // ch1 entry 1
  long stores = 0;  // commands that changed the entry or the multiplier
  std::set<uint16_t> storedEntry, storedMultiplier;
  // each command waits for some ticks after it, so that the two threads really interleave
  // and a tick reads every value a command left
  auto press = [&](uint16_t scan, uint8_t shift = 0) {
    int16_t entryBefore = PatternTable[1][0].load(), multiplierBefore = clockMultiplier.load();
    ::press(scan, shift);
    long until = ticks.load() + 64;
    while (ticks.load() < until) std::this_thread::yield();
    int16_t entry = PatternTable[1][0].load(), multiplier = clockMultiplier.load();
    if (entry != entryBefore || multiplier != multiplierBefore) ++stores;
    storedEntry.insert(uint16_t(entry));
    storedMultiplier.insert(uint16_t(multiplier));
  };
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 101; ++i) press(scanRollUp, C);                   // up to 9998, past the limit
    press(scanReturn); press(scanRollUp, C);                              // mark over 9998; off and stepped at once
    press(scanReturn); press(scanRollDown, C);                            // mark over 9998; off and 9898 at once
    for (int i = 0; i < 100; ++i) press(scanRollDown, i % 2 ? C : SC);   // down to 0, past it
    press(scanReturn); press(scanRollDown, S);                            // mark over 0; off, and stays 0
    press(scanRollDown, C);
  }
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 101; ++i) press(scanClockUp, C);
    for (int i = 0; i < 101; ++i) press(scanClockDown, i % 2 ? C : SC);
  }
  stop = true;
  ticker.join();

  // a round of the entry: 100 steps up to 9998, 4 marks and steps, 99 steps down to 0 (from
  // 9898), a mark and its step; of the multiplier: 100 up, 100 down. Fewer, and some command
  // did not act: the ticks had nothing to race against.
  EXPECT_EQ(stores, 12 * (100 + 4 + 99 + 2) + 6 * (100 + 100));
  long unseen = 0;
  for (uint16_t v : storedEntry) unseen += !tickSawEntry[v].load();
  for (uint16_t v : storedMultiplier) unseen += !tickSawMultiplier[v].load();
  EXPECT_EQ(unseen, 0) << "values the commands stored that no tick read";
  EXPECT_GT(phaseOneStarts.load(), 100) << "the ticks read the stepped entry often";
  EXPECT_EQ(badEntry.load(), 0) << "a held value out of range or a phantom mark was seen, e.g. " << lastBadEntry.load();
  EXPECT_EQ(badMultiplier.load(), 0) << "the multiplier was seen out of range";
  EXPECT_EQ(badCounter.load(), 0) << "a phase count out of range";
  EXPECT_EQ(PatternTable[1][0].load(), 0);
  EXPECT_EQ(clockMultiplier.load(), 0);
  std::printf("%ld stores against %ld ticks, phase 1 started %ld times\n", stores, ticks.load(), phaseOneStarts.load());
}

}  // namespace
