// How long before a deadline the timer thread stops sleeping and waits on the clock. The
// margin follows the recent wake-up lateness of the sleep: a high percentile over the last
// second or so, capped so that the waited time costs at most a share of the period (and at
// most a fixed ceiling).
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
  uint64_t capNs = 0;
  bool     adaptive = true;

  void     start(uint64_t nowNs, uint64_t periodNs, bool adapt, uint64_t fixedNs); // a run begins: auto or a fixed margin
  void     sleptLate(uint64_t nowNs, uint64_t lateNs);                            // one sleep woke lateNs after its target
  uint64_t margin() const { return currentNs; }
};

constexpr uint64_t spinShareDivisor = 4;      // the waited time costs at most a quarter of the period
constexpr uint64_t spinCeilingNs = 100'000;   // and never more than this: a sleep later than that was a
                                              // preempted CPU, which no wait on the clock mends
constexpr uint64_t firstMarginNs = 50'000;    // before anything is learnt
constexpr double   marginPercentile = 0.99;
