// Timing summary: phase end times, channel totals and the time scale, all in table units.
#include "pattern/timingSummary.h"

int32_t phaseEndTime[entryCount][channelCount];
int32_t channelTotal[channelCount];
int16_t channelPhaseCount[channelCount];
int32_t cycleLength;
int32_t divisionUnits;
int16_t divisionCount;
const int16_t divisionMantissas[3] = {1, 2, 5};

namespace {
constexpr int32_t maxDivisions = 80;
}

void computeTimingSummary() {
  for (int c = 0; c < channelCount; ++c) {
    int32_t sum = 0;
    int j = 0;
    for (; j < entryCount; ++j) {
      int16_t held = PatternTable[j][c].load(std::memory_order_relaxed);  //one read per entry
      if (held < 0) break;                                               //REPT: the sequence ends here
      sum += j == 0 ? held : held + 1;
      phaseEndTime[j][c] = sum;
    }
    channelTotal[c] = sum;
    channelPhaseCount[c] = int16_t(j);
  }

  cycleLength = channelTotal[0] > channelTotal[1] ? channelTotal[0] : channelTotal[1];
  int16_t phases = channelPhaseCount[0] > channelPhaseCount[1] ? channelPhaseCount[0] : channelPhaseCount[1];
  if (phases == 0 || cycleLength <= 0) {
    divisionUnits = 0;
    divisionCount = 0;
    return;
  }

  //1, 2, 5, 10, 20, 50, ...: the first that cuts the cycle into at most 80 divisions.
  //The power is kept in 64 bits so that no candidate can wrap before one fits.
  for (int64_t power = 1;; power *= 10) {
    for (int16_t mantissa : divisionMantissas) {
      int64_t d = mantissa * power;
      int64_t q = cycleLength / d;
      if (q <= maxDivisions) {
        divisionUnits = int32_t(d);
        divisionCount = int16_t(q);
        return;
      }
    }
  }
}
