/*
 * Counts lateness in buckets that widen with the value and reads quantiles back from them. record
 * finds its slot with bucketOf; percentile turns slots back into values with bucketLow and
 * bucketWidth. Relaxed accesses let a reading overlap a recording and mix moments.
 */
#include "platform/hosts/timer/latencyHistogram.h"

// 1000 has its top bit at 9, so it lands in 64 * 4 + 61 = 317, which holds 1000 to 1007.
int LatencyHistogram::bucketOf(uint64_t ns) {
  if (ns < uint64_t(sub)) return int(ns);
  int e = 63 - __builtin_clzll(ns);  //>= subBits
  return sub * (e - subBits + 1) + int((ns >> (e - subBits)) & (sub - 1));
}

uint64_t LatencyHistogram::bucketLow(int index) {
  if (index < sub) return uint64_t(index);
  int e = index / sub + subBits - 1;
  return uint64_t(sub + index % sub) << (e - subBits);
}

uint64_t LatencyHistogram::bucketWidth(int index) {
  if (index < sub) return 1;
  return uint64_t(1) << (index / sub - 1);
}

void LatencyHistogram::clear() {
  for (auto& b : buckets) b.store(0, std::memory_order_relaxed);
  total.store(0, std::memory_order_relaxed);
  maximum.store(0, std::memory_order_relaxed);
}

void LatencyHistogram::record(uint64_t ns) {
  auto& b = buckets[bucketOf(ns)];
  //single writer: plain load and store, no locked instruction in the tick path
  b.store(b.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  total.store(total.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (ns > maximum.load(std::memory_order_relaxed)) maximum.store(ns, std::memory_order_relaxed);
}

double LatencyHistogram::percentile(double q) const {
  uint64_t n = count();
  if (n == 0) return 0.0;
  uint64_t rank = nearestRank(q, n);
  uint64_t seen = 0;
  for (int i = 0; i < bucketCount; ++i) {
    seen += buckets[i].load(std::memory_order_relaxed);
    if (seen > rank) {
      double mid = double(bucketLow(i) + (bucketWidth(i) - 1) / 2);
      // The middle can lie above every recorded value: 1000 alone gives 1003, held to 1000.
      double top = double(max());
      return mid < top ? mid : top;
    }
  }
  return double(max());
}
