/*
 * Derives the spin margin from recent sleep lateness. start sets the cap and first margin;
 * sleptLate counts samples and resets the margin when a window has run out. A fixed margin ignores
 * them.
 */
#include "platform/hosts/timer/spinMargin.h"
#include <algorithm>

namespace {
// Needs at least one sample, or samples - 1 wraps; up to 100 samples, the rank is the largest.
uint64_t windowPercentile(const uint32_t* window, uint32_t samples) {
  uint32_t rank = uint32_t(double(samples) * marginPercentile);
  if (rank >= samples) rank = samples - 1;
  uint32_t seen = 0;
  for (int i = 0; i < SpinMargin::bucketCount; ++i) {
    seen += window[i];
    if (seen > rank) return uint64_t(i + 1) * 1000;  //the bucket's top
  }
  return uint64_t(SpinMargin::bucketCount) * 1000;
}
}  // namespace

uint64_t learntCeilingNs(uint64_t periodNs) {
  // A 1 ms period allows 100 µs, 10 ms allows 250 µs.
  return std::min(periodNs / learntShareDivisor, std::max(spinCeilingNs, periodNs / ceilingShareDivisor));
}

void SpinMargin::start(uint64_t nowNs, uint64_t periodNs, bool adapt, uint64_t fixedNs) {
  adaptive = adapt;
  capNs = adapt ? learntCeilingNs(periodNs) : periodNs / spinShareDivisor;
  std::fill(window, window + bucketCount, 0u);
  samples = 0;
  windowStartNs = nowNs;
  previousNs = 0;
  wantedNs = adapt ? firstMarginNs : fixedNs;
  currentNs = std::min(wantedNs, capNs);
  if (adapt) wantedNs = currentNs;  //nothing learnt yet: nothing beyond the cap
}

void SpinMargin::sleptLate(uint64_t nowNs, uint64_t lateNs) {
  if (!adaptive) return;
  uint64_t bucket = lateNs / 1000;
  ++window[bucket < uint64_t(bucketCount) ? bucket : bucketCount - 1];
  ++samples;
  if (nowNs - windowStartNs < windowNs) return;
  uint64_t latest = windowPercentile(window, samples);
  // Taking the larger of two windows lets a rise act at once, a fall one window later.
  wantedNs = std::max(latest, previousNs) + guardNs;
  currentNs = std::min(wantedNs, capNs);
  previousNs = latest;
  std::fill(window, window + bucketCount, 0u);
  samples = 0;
  windowStartNs = nowNs;
}
