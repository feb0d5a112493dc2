// The pulse sequencer on the machine's port bus: port bytes tick by tick, cycle starts,
// the largest counts, reset and the output gate.
#include <gtest/gtest.h>

#include <vector>
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/ports.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "tests/support/portRecord.h"
#include "tests/support/systemReset.h"

namespace {

void shown(int entry, int channel, int value) { PatternTable[entry][channel].store(int16_t(entry == 0 ? value : value - 1)); }
void mark(int entry, int channel) { PatternTable[entry][channel].store(int16_t(~PatternTable[entry][channel].load())); }
void multiplier(int m) { clockMultiplier.store(int16_t(m - 1)); }
uint8_t port40() { return lineLevels().printer; }
uint8_t port32() { return lineLevels().command; }

class Sequencer : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    accesses.clear();
    outputEnabled.store(1);
  }
  void TearDown() override { resetMachine(); }
};

// ch1: d = 0, 2, 1, mark at 3; ch2: d = 1, 1, mark at 2; multiplier 1, the latch at 0x00.
void workedExampleTable() {
  shown(0, 0, 0); shown(1, 0, 2); shown(2, 0, 1); mark(3, 0);
  shown(0, 1, 1); shown(1, 1, 1); mark(2, 1);
}
}  // namespace

TEST_F(Sequencer, WorkedExampleTickByTick) {
  workedExampleTable();
  setPortLog(record);
  const uint8_t printer[] = {0xF9, 0xF3, 0xF6, 0xE9, 0xE3, 0xE6, 0xF9};
  const uint8_t command[] = {0x25, 0x27, 0x07, 0x25, 0x27, 0x07, 0x25};
  uint8_t before = 0x00;
  for (int tick = 0; tick < 7; ++tick) {
    accesses.clear();
    sequencerTick(0);
    std::vector<Access> expected = {{false, 0x40, before}, {true, 0x40, printer[tick]}, {true, 0x32, command[tick]}};
    EXPECT_EQ(accesses, expected) << "tick " << tick;
    before = printer[tick];
  }
}

TEST_F(Sequencer, CommandByteFollowsTheLevels) {
  //whatever else the latch holds, RTS follows D0 and DTR follows D1, D2/D3 are their inverses
  workedExampleTable();
  for (int tick = 0; tick < 12; ++tick) {
    sequencerTick(0);
    uint8_t p = port40(), c = port32();
    EXPECT_EQ(p & 0xE0, 0xE0);
    EXPECT_EQ(bool(p & 0x04), !(p & 0x01));
    EXPECT_EQ(bool(p & 0x08), !(p & 0x02));
    EXPECT_EQ(c, 0x05 | ((p & 0x01) ? 0x20 : 0) | ((p & 0x02) ? 0x02 : 0));
  }
}

// Levels by the timing rules: with d > 0 off on ticks 0..dM-1, phase j on its ticks,
// afterwards the last phase's level; checked against the latch over three cycles.
TEST_F(Sequencer, LevelsFollowTheTimingRules) {
  const int m = 3;
  multiplier(m);
  std::vector<int> ch[2] = {{2, 1, 3, 2, 1}, {0, 4, 2, 5}};  //d, v(1), v(2), ...
  for (int c = 0; c < 2; ++c) {
    for (size_t j = 0; j < ch[c].size(); ++j) shown(int(j), c, ch[c][j]);
    mark(int(ch[c].size()), c);
  }
  auto length = [&](int c) { int sum = 0; for (int v : ch[c]) sum += v; return sum * m; };
  const int cycle = std::max(length(0), length(1));
  auto expectedLevel = [&](int c, int t, bool previous) {
    int start = 0;
    bool level = previous;
    for (size_t j = 0; j < ch[c].size(); ++j) {
      int ticks = ch[c][j] * m;
      if (ticks == 0) continue;
      if (t >= start) level = (j % 2) == 1;
      start += ticks;
    }
    return level;
  };
  int cycleStarts = 0;
  uint8_t d4 = port40() & 0x10;
  for (int t = 0; t < 3 * cycle; ++t) {
    sequencerTick(0);
    uint8_t p = port40();
    int inCycle = t % cycle;
    for (int c = 0; c < 2; ++c)
      EXPECT_EQ(bool(p & (1 << c)), expectedLevel(c, inCycle, false)) << "tick " << t << " ch" << c + 1;
    if ((p & 0x10) != d4) {
      ++cycleStarts;
      EXPECT_EQ(inCycle, 0) << "D4 turned over on tick " << t;
    }
    d4 = p & 0x10;
  }
  EXPECT_EQ(cycleStarts, 3);
}

TEST_F(Sequencer, StartTableRunsThroughEntry139) {
  //no mark: 139 phases of one unit, so a cycle lasts 139 ticks and the last phase (odd) is on
  std::vector<int> starts;
  uint8_t d4 = port40() & 0x10;
  for (int t = 0; t < 139 * 2 + 1; ++t) {
    sequencerTick(0);
    if ((port40() & 0x10) != d4) starts.push_back(t);
    d4 = port40() & 0x10;
    if (t == 137) {
      EXPECT_EQ(phaseIndex[0], 138);
      EXPECT_EQ(port40() & 0x03, 0x00);
    }
    if (t == 138) {
      EXPECT_EQ(phaseIndex[0], 139);
      EXPECT_EQ(port40() & 0x03, 0x03);
    }
  }
  EXPECT_EQ(starts, (std::vector<int>{0, 139, 278}));
}

TEST_F(Sequencer, BothChannelsEmptyStartACycleEveryTick) {
  mark(1, 0);
  mark(1, 1);
  outportb(0x40, 0x03);  //both levels high before the first tick: an empty channel keeps them
  for (int t = 0; t < 6; ++t) {
    sequencerTick(0);
    EXPECT_EQ(port40(), (t % 2 == 0) ? 0xF3 : 0xE3) << "tick " << t;
    EXPECT_EQ(port32(), 0x27);
    EXPECT_EQ(channelState[0].load() | channelState[1].load(), 0);
  }
}

TEST_F(Sequencer, StartDelayThenMarkStaysOff) {
  multiplier(2);
  shown(0, 0, 3);
  mark(1, 0);  //ch1: off for 6 ticks, then idle and off
  shown(0, 1, 0);
  shown(1, 1, 10);
  mark(2, 1);  //ch2: on for 20 ticks
  outportb(0x40, 0x01);
  for (int t = 0; t < 20; ++t) {
    sequencerTick(0);
    EXPECT_EQ(port40() & 0x03, 0x02) << "tick " << t;
    EXPECT_EQ(channelState[0].load(), t < 6 ? 1 : 0) << "tick " << t;
  }
  sequencerTick(0);  //tick 20: ch2 ran out, the next cycle starts
  EXPECT_EQ(port40() & 0x10, 0x00);
}

TEST_F(Sequencer, CountsAreExactProductsAtTheLargestValues) {
  multiplier(9999);
  shown(1, 0, 9999);
  mark(2, 0);      //ch1: d = 0, one phase of 9999 x 9999
  shown(0, 1, 9998);
  mark(1, 1);      //ch2: a start delay of 9998 x 9999
  sequencerTick(0);
  EXPECT_EQ(phaseCounter[0], 99980001);
  EXPECT_EQ(phaseCounter[1], 99970002);

  //run them out once: ch2 goes idle on tick 99,970,002, the cycle ends on tick 99,980,001
  const uint8_t start = port40();
  for (int32_t t = 1; t < 99970002; ++t) sequencerTick(0);
  EXPECT_EQ(channelState[1].load(), 1);
  sequencerTick(0);
  EXPECT_EQ(channelState[1].load(), 0);
  EXPECT_EQ(channelState[0].load(), 1);
  for (int32_t t = 99970003; t < 99980001; ++t) sequencerTick(0);
  EXPECT_EQ(port40(), start);
  EXPECT_EQ(channelState[0].load(), 1);
  sequencerTick(0);
  EXPECT_EQ(port40(), start ^ 0x10);
  EXPECT_EQ(phaseCounter[0], 99980001);
}

TEST_F(Sequencer, ResetWritesNoPortAndRestartsBothChannels) {
  workedExampleTable();
  sequencerTick(0);
  sequencerTick(0);  //tick 1: both on, ch1 in phase 1, ch2 in phase 1
  const uint8_t held = port40();
  const int16_t index[2] = {phaseIndex[0], phaseIndex[1]};
  const int32_t counter[2] = {phaseCounter[0], phaseCounter[1]};
  setPortLog(record);
  sequencerTick(1);
  EXPECT_TRUE(accesses.empty());
  EXPECT_EQ(channelState[0].load(), 0);
  EXPECT_EQ(channelState[1].load(), 0);
  EXPECT_EQ(phaseIndex[0], index[0]);
  EXPECT_EQ(phaseIndex[1], index[1]);
  EXPECT_EQ(phaseCounter[0], counter[0]);
  EXPECT_EQ(phaseCounter[1], counter[1]);
  EXPECT_EQ(port40(), held);
  sequencerTick(0);  //a new cycle from entry 0: D4 turns over, ch2 back in its start delay
  EXPECT_EQ(port40(), held ^ 0x10 ^ 0x02 ^ 0x08);
  EXPECT_EQ(phaseIndex[0], 1);
  EXPECT_EQ(phaseIndex[1], 0);
  EXPECT_EQ(phaseCounter[0], 2);
}

TEST_F(Sequencer, OutputGate) {
  workedExampleTable();
  sequencerTick(0);
  const uint8_t held40 = port40(), held32 = port32();
  outputEnabled.store(0);
  setPortLog(record);
  for (int i = 0; i < 5; ++i) sequencerTick(0);
  EXPECT_TRUE(accesses.empty());
  EXPECT_EQ(channelState[0].load() | channelState[1].load(), 0);
  EXPECT_EQ(port40(), held40);
  EXPECT_EQ(port32(), held32);
  outputEnabled.store(1);
  sequencerTick(0);
  EXPECT_EQ(port40(), held40 ^ 0x10);  //a new cycle: same levels as tick 0, D4 turned over
  EXPECT_EQ(phaseCounter[0], 2);

  //no tick while the gate was shut: the sequence goes on where it was
  sequencerTick(0);
  outputEnabled.store(0);
  outputEnabled.store(1);
  sequencerTick(0);
  EXPECT_EQ(port40(), 0xE6);  //tick 2 of the second cycle, D4 low again
}

TEST_F(Sequencer, GoesOnFromTheByteReadBack) {
  workedExampleTable();
  sequencerTick(0);                  //0xF9: ch1 on
  outportb(0x40, 0x00);              //someone else cleared the latch
  sequencerTick(0);                  //ch2 starts its phase; ch1 takes D0 = 0 as it reads
  EXPECT_EQ(port40(), 0xE0 | 0x02 | 0x04);
  EXPECT_EQ(port32(), 0x07);
}

TEST_F(Sequencer, EditsTakeEffectAtTheNextPhaseStart) {
  shown(1, 0, 3);
  shown(2, 0, 2);
  mark(3, 0);
  mark(1, 1);
  sequencerTick(0);                  //ch1 phase 1: 3 ticks at M = 1
  multiplier(4);
  shown(1, 0, 9);                    //the running phase's entry: next cycle
  shown(2, 0, 5);                    //not yet started: this cycle
  EXPECT_EQ(phaseCounter[0], 3);
  sequencerTick(0);
  sequencerTick(0);
  sequencerTick(0);                  //phase 2 starts with the new value and multiplier
  EXPECT_EQ(phaseIndex[0], 2);
  EXPECT_EQ(phaseCounter[0], 20);
  for (int i = 0; i < 20; ++i) sequencerTick(0);
  EXPECT_EQ(phaseIndex[0], 1);       //the next cycle
  EXPECT_EQ(phaseCounter[0], 36);
}

TEST_F(Sequencer, ShorterChannelHoldsItsLastLevel) {
  shown(1, 0, 1);
  mark(2, 0);                        //ch1: on for one tick, then idle holding on
  shown(1, 1, 1);
  shown(2, 1, 4);
  mark(3, 1);                        //ch2: on 1, off 4
  for (int t = 0; t < 5; ++t) {
    sequencerTick(0);
    EXPECT_TRUE(port40() & 0x01) << "tick " << t;
    EXPECT_EQ(channelState[0].load(), t == 0 ? 1 : 0) << "tick " << t;
  }
  EXPECT_FALSE(port40() & 0x02);
}
