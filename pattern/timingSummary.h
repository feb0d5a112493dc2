// Timing summary and time scale, in table units, recomputed before every redraw.
#pragma once
#include <cstdint>
#include "pattern/patternTable.h"

extern int32_t phaseEndTime[entryCount][channelCount]; // valid below channelPhaseCount only
extern int32_t channelTotal[channelCount];
extern int16_t channelPhaseCount[channelCount];
extern int32_t cycleLength;
extern int32_t divisionUnits;                          // 0: no scale
extern int16_t divisionCount;                          // 1..80, 0: no scale
extern const int16_t divisionMantissas[3];             // 1, 2, 5

void computeTimingSummary();
