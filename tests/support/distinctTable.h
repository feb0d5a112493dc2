// A table whose every entry differs from every other, a REPT mark on every 13th: an edit, a
// load or a save that moves or loses one entry shows.
#pragma once
#include <cstdint>
#include "pattern/patternTable.h"

inline void fillDistinctEntries() {
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) {
      int16_t v = static_cast<int16_t>(e * 7 + c * 1000 + 1);
      PatternTable[e][c].store(e != 0 && e % 13 == 0 ? static_cast<int16_t>(~v) : v);
    }
}
