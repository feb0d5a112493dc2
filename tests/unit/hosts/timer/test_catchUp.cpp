// What the timer thread does at a wake-up: overdue deadlines within the bound run at once, a
// longer stall folds into one request with the rest counted lost and the next tick a whole
// period on; and the margin it wakes before a deadline, learnt from the sleep's lateness.
#include <gtest/gtest.h>
#include <cstdint>
#include "platform/hosts/timer/catchUp.h"
#include "platform/hosts/timer/spinMargin.h"

namespace {
constexpr DeadlineGrid oneMs{1'000'000'000, 2457, 2457600};   //4095/4096 ms
constexpr DeadlineGrid tenthMs{5'000'000, 245, 2457600};      //99690.755 ns
uint64_t period(const DeadlineGrid& g) { return deadlineAt(g, 1) - g.originNs; }
}  // namespace

TEST(CatchUp, BoundInTicks) {
  struct Case { uint64_t boundNs; uint32_t count; uint64_t ticks; };
  const Case cases[] = {
      {1'000'000, 245, 10},      //0.1 ms: the ticks of 1 ms
      {1'000'000, 2457, 1},      //1 ms
      {1'000'000, 24576, 1},     //10 ms: at least one
      {2'500'000, 2457, 2},
      {0, 245, 0},               //never catch up
  };
  for (const Case& c : cases) EXPECT_EQ(catchUpTicks(c.boundNs, c.count, 2457600), c.ticks) << c.boundNs << " " << c.count;
}

TEST(CatchUp, DeadlinesPassedIsTheLastDeadlineAtOrBeforeNow) {
  for (const DeadlineGrid& g : {oneMs, tenthMs}) {
    EXPECT_EQ(deadlinesPassed(g, g.originNs - 1), 0u);
    EXPECT_EQ(deadlinesPassed(g, g.originNs), 0u);
    for (uint64_t k : {1ull, 2ull, 7ull, 1000ull, 123457ull}) {
      uint64_t d = deadlineAt(g, k);
      EXPECT_EQ(deadlinesPassed(g, d), k);
      EXPECT_EQ(deadlinesPassed(g, d - 1), k - 1);
      EXPECT_EQ(deadlinesPassed(g, deadlineAt(g, k + 1) - 1), k);
    }
  }
}

TEST(CatchUp, WakeUpsWithinTheBoundRunEveryTickAndLongerStallsFold) {
  struct Case {
    const char* what;
    DeadlineGrid grid;
    uint64_t bound;
    double lateInPeriods;  //how long after deadline k the thread woke
    bool folded;
    uint64_t lost, next;   //next as an offset from k
  };
  const uint64_t k = 100;
  const Case cases[] = {
      {"on time", oneMs, 1, 0.0, false, 0, 1},
      {"half a period late", oneMs, 1, 0.5, false, 0, 1},
      {"one more deadline passed, bound 1", oneMs, 1, 1.5, false, 0, 1},
      {"two more passed, bound 1", oneMs, 1, 2.5, true, 3, 4},
      {"bound 0: a second deadline folds", oneMs, 0, 1.2, true, 2, 3},
      {"bound 0: late but alone", oneMs, 0, 0.9, false, 0, 1},
      {"0.1 ms, ten behind, bound 10", tenthMs, 10, 10.5, false, 0, 1},
      {"0.1 ms, eleven behind, bound 10", tenthMs, 10, 11.5, true, 12, 13},
      {"a 2 s stall at 0.1 ms", tenthMs, 10, 20062.4, true, 20063, 20064},
  };
  for (const Case& c : cases) {
    uint64_t now = deadlineAt(c.grid, k) + uint64_t(c.lateInPeriods * double(period(c.grid)));
    WakePlan p = planWake(c.grid, k, now, c.bound);
    EXPECT_EQ(p.folded, c.folded) << c.what;
    EXPECT_EQ(p.lost, c.lost) << c.what;
    EXPECT_EQ(p.next, k + c.next) << c.what;
    if (p.folded) {  //the next tick is a whole period after the one raised now, and on the grid
      EXPECT_GE(deadlineAt(c.grid, p.next), now + period(c.grid)) << c.what;
      EXPECT_LT(deadlineAt(c.grid, p.next), now + 2 * period(c.grid) + 1) << c.what;
    }
  }
}

TEST(SpinMarginTest, LearnsAHighPercentileOfTheSleepCappedAtHalfAPeriodAndTheCeiling) {
  static SpinMargin m;
  const uint64_t periodNs = 1'000'000;
  m.start(0, periodNs, true, 0);
  EXPECT_EQ(m.margin(), firstMarginNs);
  uint64_t t = 0;
  //half a second of wake-ups: all within 12 us but two in 5000 (fewer than one in a thousand) at 40 us
  for (int i = 0; i < 5000; ++i) m.sleptLate(t += 100'000, i % 2500 == 2499 ? 40'000 : (i % 12) * 1000);
  EXPECT_GE(m.margin(), 12'000u);
  EXPECT_LE(m.margin(), 14'000u + SpinMargin::guardNs);
  //a noisy second: the margin follows, up to the ceiling
  for (int i = 0; i < 5000; ++i) m.sleptLate(t += 100'000, 60'000);
  EXPECT_EQ(m.margin(), 61'000u + SpinMargin::guardNs);  //the top of the 1 us step that holds 60 us
  for (int i = 0; i < 5000; ++i) m.sleptLate(t += 100'000, 400'000);
  EXPECT_EQ(m.margin(), spinCeilingNs);
  //quiet again: the noisy window is still within the last second, then it is forgotten
  for (int i = 0; i < 5000; ++i) m.sleptLate(t += 100'000, 3'000);
  EXPECT_EQ(m.margin(), spinCeilingNs);
  for (int i = 0; i < 5000; ++i) m.sleptLate(t += 100'000, 3'000);
  EXPECT_EQ(m.margin(), 4'000u + SpinMargin::guardNs);

  m.start(0, 100'000, true, 0);  //0.1 ms: the first margin is capped too, at half the period
  EXPECT_EQ(m.margin(), 50'000u);
  EXPECT_FALSE(m.capped());
  m.start(0, periodNs, false, 150'000);  //a fixed margin stays, under a quarter period only
  for (int i = 0; i < 20000; ++i) m.sleptLate(t += 100'000, 90'000);
  EXPECT_EQ(m.margin(), 150'000u);
  m.start(0, 100'000, false, 60'000);
  EXPECT_EQ(m.margin(), 25'000u);
}

// A learnt margin goes past a quarter of the period when the sleeps wake that late, up to half
// of it and the ceiling; what it wanted beyond that is reported as capped. A fixed one stays
// under a quarter.
TEST(SpinMarginTest, ReachesPastAQuarterPeriodUpToHalfAndSaysWhenCapped) {
  struct Case {
    const char* what;
    uint64_t periodNs;
    bool adapt;
    uint64_t fixedNs, lateNs;
    uint64_t margin, wanted;
    bool capped;
  };
  const Case cases[] = {
      {"1 ms, sleeps 12 us late", 1'000'000, true, 0, 12'000, 14'000, 14'000, false},
      {"0.1 ms, under a quarter", 100'000, true, 0, 20'000, 22'000, 22'000, false},
      {"0.1 ms, past a quarter", 100'000, true, 0, 33'000, 35'000, 35'000, false},
      {"0.1 ms, just under half", 100'000, true, 0, 48'000, 50'000, 50'000, false},
      {"0.1 ms, past half", 100'000, true, 0, 60'000, 50'000, 62'000, true},
      {"1 ms, past the ceiling", 1'000'000, true, 0, 400'000, spinCeilingNs, 402'000, true},
      {"10 ms, 50 us", 10'000'000, true, 0, 50'000, 52'000, 52'000, false},
      {"10 ms, 170 us: past 100 us, within a 40th", 10'000'000, true, 0, 170'000, 172'000, 172'000, false},
      {"10 ms, past a 40th", 10'000'000, true, 0, 400'000, 250'000, 402'000, true},
      {"20 ms, past a 40th (the last step holds all above 512 us)", 20'000'000, true, 0, 600'000, 500'000, 513'000, true},
      {"fixed under a quarter", 1'000'000, false, 150'000, 90'000, 150'000, 150'000, false},
      {"fixed past a quarter", 100'000, false, 30'000, 90'000, 25'000, 30'000, true},
  };
  for (const Case& c : cases) {
    static SpinMargin m;
    m.start(0, c.periodNs, c.adapt, c.fixedNs);
    uint64_t t = 0;
    for (int i = 0; i < 5001; ++i) m.sleptLate(t += 100'000, c.lateNs);  //one whole window
    EXPECT_EQ(m.margin(), c.margin) << c.what;
    EXPECT_EQ(m.wanted(), c.wanted) << c.what;
    EXPECT_EQ(m.capped(), c.capped) << c.what;
  }
}
