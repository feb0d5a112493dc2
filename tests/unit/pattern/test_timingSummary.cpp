// Timing summary: phase end times, totals, counts, cycle length and the time scale.
#include <gtest/gtest.h>

#include "pattern/patternTable.h"
#include "pattern/timingSummary.h"
#include "tests/support/systemReset.h"

namespace {
// Entry 0, the start delay, is held as it is; the phases behind it are held one less, so a shown 5
// is held as 4 and a zeroed table shows a delay of 0 and phases of 1.
void shown(int entry, int channel, int value) { PatternTable[entry][channel].store(int16_t(entry == 0 ? value : value - 1)); }
// The mark is the one's complement: a held 4 becomes -5, and a second call brings the 4 back.
void mark(int entry, int channel) { PatternTable[entry][channel].store(int16_t(~PatternTable[entry][channel].load())); }

//ch1 only: start delay 0, then phases adding up to the length, mark behind them; ch2 empty
void cycleOf(int32_t length) {
  resetPatternTable();
  // Ch2 marked at entry 1 keeps only its delay of 0, so ch1 alone sets the cycle length.
  mark(1, 1);
  int j = 1;
  while (length > 0 && j < entryCount) {
    // 123456 gives twelve phases of 9999, one of 3468 and the mark at entry 14; 0 skips the loop
    // and marks entry 1.
    int32_t v = length > 9999 ? 9999 : length;
    shown(j++, 0, int(v));
    length -= v;
  }
  if (j < entryCount) mark(j, 0);
  if (length > 0) shown(0, 0, int(length));  //more than 139 phases hold: the rest in the delay
}

class TimingSummary : public SystemTest {};
}  // namespace

TEST_F(TimingSummary, StartTable) {
  computeTimingSummary();
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(channelTotal[c], 139);
    EXPECT_EQ(channelPhaseCount[c], 140);
    for (int j = 0; j < entryCount; ++j) EXPECT_EQ(phaseEndTime[j][c], j);
  }
  EXPECT_EQ(cycleLength, 139);
  EXPECT_EQ(divisionUnits, 2);
  EXPECT_EQ(divisionCount, 69);
}

TEST_F(TimingSummary, ScaleTable) {
  struct Case { int32_t length, units; int16_t count; };
  const Case cases[] = {{0, 0, 0},    {1, 1, 1},    {80, 1, 80},   {81, 2, 40},          {139, 2, 69},
                        {161, 2, 80}, {162, 5, 32}, {1000, 20, 50}, {123456, 2000, 61}, {1399859, 20000, 69}};
  // The expected units are the least 1-2-5 step that leaves at most 80 divisions, the count cut to
  // a whole number: 161 / 2 gives 80, while 162 / 2 would give 81, so the step is 5 and the count
  // 32.
  for (const Case& k : cases) {
    cycleOf(k.length);
    computeTimingSummary();
    EXPECT_EQ(cycleLength, k.length);
    EXPECT_EQ(divisionUnits, k.units) << "cycle " << k.length;
    EXPECT_EQ(divisionCount, k.count) << "cycle " << k.length;
  }
}

TEST_F(TimingSummary, EveryCycleLengthGetsAFittingScale) {
  for (int32_t length = 1; length <= 3000; ++length) {
    cycleOf(length);
    computeTimingSummary();
    ASSERT_EQ(cycleLength, length);
    if (length <= 80) {
      EXPECT_EQ(divisionUnits, 1);
      EXPECT_EQ(divisionCount, length);
    } else {
      // The jump from a step of 2 to 5 costs the most divisions: the first length past it, 162,
      // still has 32.
      EXPECT_GE(divisionCount, 32) << length;
      EXPECT_LE(divisionCount, 80) << length;
      EXPECT_EQ(divisionCount, length / divisionUnits);
    }
  }
}

// 9998 + 139 x 9999 = 1399859 units; times the multiplier it would pass the range of int32_t, so
// the totals must stay in units.
TEST_F(TimingSummary, LargestTable) {
  //every entry 9999 (delay 9998): no sum wraps, whatever the multiplier
  for (int c = 0; c < 2; ++c) {
    shown(0, c, 9998);
    for (int j = 1; j < entryCount; ++j) shown(j, c, 9999);
  }
  clockMultiplier.store(9998);
  computeTimingSummary();
  EXPECT_EQ(channelTotal[0], 1399859);
  EXPECT_EQ(phaseEndTime[139][1], 1399859);
  EXPECT_EQ(cycleLength, 1399859);
  EXPECT_EQ(divisionUnits, 20000);
  EXPECT_EQ(divisionCount, 69);
}

TEST_F(TimingSummary, BothChannelsEmptyHaveNoScale) {
  mark(1, 0);
  mark(1, 1);
  computeTimingSummary();
  EXPECT_EQ(channelPhaseCount[0], 1);
  EXPECT_EQ(channelTotal[0], 0);
  EXPECT_EQ(cycleLength, 0);
  EXPECT_EQ(divisionUnits, 0);
  EXPECT_EQ(divisionCount, 0);
}

TEST_F(TimingSummary, OnlyEntriesBeforeTheFirstMarkCount) {
  shown(0, 0, 7);
  shown(1, 0, 3);
  mark(2, 0);
  mark(5, 0);  //a mark behind the first mark changes nothing
  shown(0, 1, 4);
  mark(1, 1);  //a marked entry 1: count 1, total = start delay
  computeTimingSummary();
  EXPECT_EQ(channelPhaseCount[0], 2);
  EXPECT_EQ(channelTotal[0], 10);
  EXPECT_EQ(phaseEndTime[1][0], 10);
  EXPECT_EQ(channelPhaseCount[1], 1);
  EXPECT_EQ(channelTotal[1], 4);
  EXPECT_EQ(cycleLength, 10);
}

TEST_F(TimingSummary, EqualTotalsAndTheMultiplierPlaysNoPart) {
  mark(3, 0);
  shown(0, 1, 1);
  mark(2, 1);  //ch1: 0 + 1 + 1, ch2: 1 + 1
  computeTimingSummary();
  EXPECT_EQ(channelTotal[0], 2);
  EXPECT_EQ(channelTotal[1], 2);
  EXPECT_EQ(cycleLength, 2);
  clockMultiplier.store(9998);
  computeTimingSummary();
  EXPECT_EQ(cycleLength, 2);
  EXPECT_EQ(divisionUnits, 1);
}

TEST_F(TimingSummary, EntriesBehindTheMarkKeepTheEarlierRun) {
  computeTimingSummary();
  // The second run stops at the mark, so the 3 seen below in phaseEndTime[3] can only come from
  // the first run over the full table.
  mark(3, 0);
  computeTimingSummary();
  EXPECT_EQ(channelPhaseCount[0], 3);
  EXPECT_EQ(phaseEndTime[3][0], 3);  //left from the run before: not written, not valid
  shown(3, 0, 5);
  mark(3, 0);
  mark(3, 0);                        //unmarked again over 5
  computeTimingSummary();
  // 0 + 1 + 1 + 5; with the 136 phases of 1 behind it the total is 143.
  EXPECT_EQ(phaseEndTime[3][0], 7);
  EXPECT_EQ(channelTotal[0], 143);
}
