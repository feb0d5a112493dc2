// The trace band of the graphics plane: ch1 in rows 180..195, ch2 in rows 205..220, cleared
// whole before the traces are drawn again. Drawn means something other than black in each.
#pragma once
#include "display/waveform.h"
#include "platform/machine/screen.h"

inline bool bothTracesDrawn() {
  for (int top : {180, 205}) {
    bool drawn = false;
    for (int y = top; y <= top + 15 && !drawn; ++y)
      for (int x = graphLeft; x <= graphRight && !drawn; ++x) drawn = graphicsPlane[y][x] != 0;
    if (!drawn) return false;
  }
  return true;
}
