// The pattern table and the clock multiplier: zero at start, so every phase is one table unit.
#include "pattern/patternTable.h"

std::atomic<int16_t> PatternTable[entryCount][channelCount];
std::atomic<int16_t> clockMultiplier{0};

void resetPatternTable() {
  for (auto& entry : PatternTable)
    for (auto& held : entry) held.store(0, std::memory_order_relaxed);
  clockMultiplier.store(0, std::memory_order_relaxed);
}
