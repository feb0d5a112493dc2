// How long before a deadline the timer thread stops sleeping, runs the tick and waits on the
// clock. The margin follows how late the thread stood ready after the sleep's target: a high
// percentile over the last second or so. Learnt, it may take up to half the period (and at
// most a fixed ceiling); what it wanted beyond that is shown as capped. A fixed margin is
// held to a quarter of the period.
#pragma once
#include <cstdint>

struct SpinMargin {
  static constexpr int      bucketCount = 512;            // 1 µs steps; the last one holds everything above
  static constexpr uint64_t windowNs = 500'000'000;       // two windows make the last second
  static constexpr uint64_t guardNs = 1'000;              // above the percentile: the clock reads themselves

  uint32_t window[bucketCount];
  uint32_t samples = 0;
  uint64_t windowStartNs = 0;
  uint64_t previousNs = 0;     // the percentile of the window before
  uint64_t currentNs = 0;      // the margin in use
  uint64_t wantedNs = 0;       // what was learnt, before the cap
  uint64_t capNs = 0;
  bool     adaptive = true;

  void     start(uint64_t nowNs, uint64_t periodNs, bool adapt, uint64_t fixedNs); // a run begins: auto or a fixed margin
  void     sleptLate(uint64_t nowNs, uint64_t lateNs);                            // one sleep woke lateNs after its target
  uint64_t margin() const { return currentNs; }
  uint64_t wanted() const { return wantedNs; }
  bool     capped() const { return wantedNs > capNs; }                            // the learnt margin is beyond the cap
};

constexpr uint64_t spinShareDivisor = 4;      // a fixed margin costs at most a quarter of the period
constexpr uint64_t learntShareDivisor = 2;    // a learnt one at most half: a machine whose sleeps wake late
constexpr uint64_t spinCeilingNs = 100'000;   // and never more than this, or a 40th of a long period: a
constexpr uint64_t ceilingShareDivisor = 40;  // virtual CPU idle for 10 ms may wake 100-170 µs late, which
                                              // 250 µs covers at 2.5 % of a core; later than that was a
                                              // preempted CPU, which no wait mends
uint64_t learntCeilingNs(uint64_t periodNs);  // the most a learnt margin may take at this period
constexpr uint64_t firstMarginNs = 50'000;    // before anything is learnt
constexpr double   marginPercentile = 0.99;
