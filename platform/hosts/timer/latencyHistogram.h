// A fixed histogram of lateness in ns: exact below 64 ns, then 64 steps per power of two
// (within 1.6 %). One writer, any readers; recording never allocates.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>

// The q-quantile of n values sorted, by nearest rank: the index of the least value with at
// least q*n values at or below it (the 99th of 100 is p99, not the largest).
inline uint64_t nearestRank(double q, uint64_t n) {
  if (n == 0) return 0;
  double at = q * double(n) - 1e-9;        // 0.07 * 100 is 7.000000000000001
  uint64_t rank = at <= 0 ? 0 : uint64_t(std::ceil(at)) - 1;
  return rank < n ? rank : n - 1;
}

struct LatencyHistogram {
  static constexpr int subBits = 6;
  static constexpr int sub = 1 << subBits;
  static constexpr int bucketCount = sub * (64 - subBits + 1);

  std::atomic<uint64_t> buckets[bucketCount];
  std::atomic<uint64_t> total{0};
  std::atomic<uint64_t> maximum{0};

  void     clear();                        // before a run, while no one records
  void     record(uint64_t ns);            // the one writer
  uint64_t count() const { return total.load(std::memory_order_relaxed); }
  uint64_t max() const { return maximum.load(std::memory_order_relaxed); }
  double   percentile(double q) const;     // q in 0..1: middle of the bucket that holds it, at most max

  static int      bucketOf(uint64_t ns);   // which bucket holds ns
  static uint64_t bucketLow(int index);    // its smallest value
  static uint64_t bucketWidth(int index);  // how many values it holds
};
