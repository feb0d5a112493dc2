// The screen as the benchmarks start it: the test host that shows nothing, the start table or the
// largest one (every held value 9998, multiplier 9999), the whole screen drawn once.
#pragma once
#include "app/shell.h"
#include "display/screenFrame.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"
#include "platform/machine/host.h"
#include "tests/support/screenSetup.h"

inline void prepareScreen(bool largest, int16_t cursor) {
  setHost(&testHost);
  resetPatternTable();
  if (largest) {
    for (int e = 0; e < entryCount; ++e)
      for (int c = 0; c < channelCount; ++c) PatternTable[e][c].store(heldMax);
    clockMultiplier.store(heldMax);
  }
  cursorCell = cursor;
  openTestScreen();
  drawScreen();
}
