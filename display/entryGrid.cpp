// The entry grid: 140 cells per channel, 20 to a row, 4 columns each.
#include "display/entryGrid.h"

#include "app/shell.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"

void drawCell(int16_t cell, int16_t highlight) {
  int channel = cell / entryCount;
  int e = cell % entryCount;
  // Cell 165 is entry 25 of ch2: column 5 * 4 + 1 = 21, row 1 + 13 + 4 = 18.
  gotoxy((e % 20) * 4 + 1, e / 20 + 13 * channel + 4);
  int h = PatternTable[e][channel].load();
  bool lit = highlight != 0 && cell == cursorCell;
  if (h >= 0) {
    textattr(lit ? 526 : 3);
    // Entry 0 is a delay, shown as held; the others hold one less than shown.
    if (e != 0) h = h + 1;
    cprintf("%4d", h);
  } else {
    textattr(lit ? 782 : 514);
    cputs("REPT");
  }
}

void drawAllCells() {
  for (int16_t cell = 0; cell < entryCount * channelCount; ++cell) drawCell(cell, 1);
}
