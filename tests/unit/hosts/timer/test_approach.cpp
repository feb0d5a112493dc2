// The timer thread's sleeps toward a deadline: a tick's ends at the margin; a far deadline (the
// first of a run scheduled ahead) is neared by a sleep to a period before it, which raises
// nothing. On a virtual clock whose long sleeps wake later than the margin learnt from a tick's,
// the first tick of a run scheduled 50 ms ahead still stands ready before its instant: it runs
// ahead with its writes held and reaches the lines at the instant, as every tick does.
#include <gtest/gtest.h>
#include <cstdint>
#include "platform/hosts/timer/approach.h"
#include "platform/hosts/timer/catchUp.h"

namespace {
constexpr uint64_t periodNs = 999'837;   //2457 counts of 2.4576 MHz
constexpr uint64_t marginNs = 20'000;
constexpr uint64_t t0 = 5'000'000'000;
}  // namespace

TEST(SleepStep, ATicksSleepEndsAtTheMarginAFarDeadlineIsNearedAPeriodAhead) {
  struct Case { uint64_t now, deadline, margin; uint64_t until; bool approach; const char* what; };
  const Case cases[] = {
      {t0, t0 + periodNs, marginNs, t0 + periodNs - marginNs, false, "the next tick"},
      {t0, t0 + periodNs, 0, t0 + periodNs, false, "no margin: to the deadline"},
      {t0, t0 + 2 * periodNs, marginNs, t0 + 2 * periodNs - marginNs, false, "two periods: still one sleep"},
      {t0, t0 + 2 * periodNs + 1, marginNs, t0 + periodNs + 1, true, "just beyond two periods"},
      {t0, t0 + 50'000'000, marginNs, t0 + 50'000'000 - 3 * periodNs, true, "a start 50 ms ahead: three periods off first"},
      {t0, t0 + 50'000'000, 0, t0 + 50'000'000 - 3 * periodNs, true, "the same without a margin"},
      {t0, t0 + 6 * periodNs, marginNs, t0 + 5 * periodNs, true, "six periods: one step"},
      {t0, t0 + 6 * periodNs + 1, marginNs, t0 + 3 * periodNs + 1, true, "just beyond six periods: two steps"},
      {t0 + 47 * periodNs, t0 + 50 * periodNs, marginNs, t0 + 49 * periodNs, true, "the second step: a period off"},
      {t0 + 10, t0, marginNs, t0 - marginNs, false, "a deadline passed: no sleep"},
  };
  for (const Case& c : cases) {
    SleepStep s = sleepStep(c.now, c.deadline, periodNs, c.margin);
    EXPECT_EQ(s.untilNs, c.until) << c.what;
    EXPECT_EQ(s.approach, c.approach) << c.what;
  }
}

namespace {
// A virtual clock whose sleeps wake late by what this machine would: a sleep no longer than a
// tick's within the margin (10 us), a longer one (the CPU idle deeper) 80 us after its end.
uint64_t longSleepLateNs = 80'000;
uint64_t wakeLate(uint64_t sleptNs) { return sleptNs <= 2 * periodNs ? 10'000 : longSleepLateNs; }

struct Approach {
  uint64_t readyNs;  // the thread stands at the clock, the tick about to run
  int      sleeps;
};

// The timer thread's wait for deadline from now, step by step on the virtual clock: a deadline
// neared from far off is waited for on the clock from the approach's end, its last ms at most.
uint64_t (*late)(uint64_t sleptNs) = wakeLate;
Approach waitOnVirtualClock(uint64_t now, uint64_t deadline) {
  int sleeps = 0;
  bool approached = false;
  auto sleepTo = [&](uint64_t until) {
    if (until <= now) return;
    now = until + late(until - now);
    ++sleeps;
  };
  for (;;) {
    SleepStep s = sleepStep(now, deadline, periodNs, marginNs);
    if (s.approach) {
      sleepTo(s.untilNs);
      approached = true;
    } else if (approached) {
      FirstTickWait w = firstTickWait(now, deadline, marginNs);
      sleepTo(w.sleepUntilNs);
      if (now < w.spinUntilNs) now = w.spinUntilNs;
      return Approach{now, sleeps};
    } else {
      sleepTo(s.untilNs);
      return Approach{now, sleeps};
    }
  }
}
}  // namespace

TEST(SleepStep, TheFirstTickOfARunScheduledAheadIsHeldForItsInstantAsEveryTickIs) {
  struct Case { uint64_t aheadNs; const char* what; };
  const Case cases[] = {{50'000'000, "a LAN event 50 ms ahead"}, {3 * periodNs, "a delay of three periods"},
                        {10'000'000'000, "TRIGger:TIME 10 s on"}};
  for (const Case& c : cases) {
    //the grid restarted at the instant less a period: its first deadline is the instant
    DeadlineGrid grid{t0 + c.aheadNs - periodNs, 2457, 2457600};
    uint64_t instant = deadlineAt(grid, 1);
    Approach first = waitOnVirtualClock(t0, instant);
    EXPECT_LT(first.readyNs, instant) << c.what << ": the first tick runs late, its writes not held for the instant";
    EXPECT_EQ(first.sleeps, c.aheadNs > 6 * periodNs ? 2 : 1) << c.what << ": the approach's steps, then the clock";
    //and the ticks after it on the same grid, as before
    Approach next = waitOnVirtualClock(instant, deadlineAt(grid, 2));
    EXPECT_LT(next.readyNs, deadlineAt(grid, 2)) << c.what;
    EXPECT_EQ(next.sleeps, 1) << c.what;
  }
}

// A CPU idle for tens of ms may wake more than a period late: the approach's first step ends
// far enough ahead that the step to a period before the instant still comes before it.
TEST(SleepStep, ALongSleepThatWakesAPeriodAndAHalfLateStillLeavesTheFirstTickHeld) {
  longSleepLateNs = 1'500'000;
  DeadlineGrid grid{t0 + 50'000'000 - periodNs, 2457, 2457600};
  uint64_t instant = deadlineAt(grid, 1);
  Approach first = waitOnVirtualClock(t0, instant);
  longSleepLateNs = 80'000;
  EXPECT_LT(first.readyNs, instant) << "a start 50 ms ahead: the approach woke past its instant";
}

// A busy host: every sleep, a tick's too, may wake later than the margin. The first tick of a
// run scheduled ahead waits its last stretch on the clock, so it still stands ready before its
// instant; the ticks after it are as late as their sleeps.
TEST(SleepStep, OnAHostWhoseEverySleepWakesLateTheFirstTickIsStillHeldForItsInstant) {
  struct Case { uint64_t lateNs; const char* what; };
  const Case cases[] = {{marginNs / 2, "within the margin"}, {300'000, "300 us late"}, {900'000, "900 us late"}};
  for (const Case& c : cases) {
    static uint64_t lateNs;
    lateNs = c.lateNs;
    late = [](uint64_t) { return lateNs; };
    DeadlineGrid grid{t0 + 50'000'000 - periodNs, 2457, 2457600};
    uint64_t instant = deadlineAt(grid, 1);
    Approach first = waitOnVirtualClock(t0, instant);
    Approach next = waitOnVirtualClock(instant, deadlineAt(grid, 2));
    late = wakeLate;
    EXPECT_LT(first.readyNs, instant) << c.what;
    EXPECT_GE(first.readyNs, instant - marginNs) << c.what << ": no tick comes before its margin";
    EXPECT_EQ(next.readyNs < deadlineAt(grid, 2), c.lateNs < marginNs) << c.what << ": a tick's own sleep";
  }
}

TEST(SleepStep, TheFirstTicksWaitSleepsToItsLastMillisecondThenTheClockToTheMargin) {
  struct Case { uint64_t now, deadline; uint64_t sleepUntil, spinUntil; const char* what; };
  const Case cases[] = {
      {t0, t0 + 10'000'000, t0 + 9'000'000, t0 + 10'000'000 - marginNs, "a period of 10 ms: a sleep first"},
      {t0, t0 + 999'837, t0, t0 + 999'837 - marginNs, "within the last ms: the clock only"},
      {t0, t0 + marginNs / 2, t0, t0 - marginNs / 2, "inside the margin already: no wait"},
      {0, 500'000, 0, 480'000, "the clock's start"},
  };
  for (const Case& c : cases) {
    FirstTickWait w = firstTickWait(c.now, c.deadline, marginNs);
    EXPECT_EQ(w.sleepUntilNs, c.sleepUntil) << c.what;
    EXPECT_EQ(w.spinUntilNs, c.spinUntil) << c.what;
  }
}
