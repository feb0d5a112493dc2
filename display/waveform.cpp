// Waveforms, time scale, cursor bar and status numbers, all from the timing summary.
// Positions on the time axis: x(t) = 4 + t*631/cycleLength. t never exceeds 1,399,859
// table units, so t*631 (at most 883,311,029) fits a signed 32-bit product.
#include "display/waveform.h"

#include "app/shell.h"
#include "pattern/patternTable.h"
#include "pattern/timingSummary.h"
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"

static_assert(sizeof(long) >= 8, "the cycle in ticks (up to 13,997,190,141) is printed with %ld");

namespace {
constexpr int axisSpan = graphRight - graphLeft;   // 631

int axisX(int32_t t) { return graphLeft + static_cast<int32_t>(t * axisSpan) / cycleLength; }

void drainKeys() {
  while (bioskey(1) != 0) bioskey(0);
}
}  // namespace

void refreshViews(int16_t skipTraces) {
  computeTimingSummary();
  if (skipTraces == 0) {
    drawWaveforms();
    drawScale();
  }
  drawStatus();
  drawCursorBar();
}

void drawWaveforms() {
  setfillstyle(SOLID_FILL, 0);
  bar(graphLeft, 180, graphRight, 220);
  for (int c = 0; c < channelCount; ++c) {
    const int high = c == 0 ? 180 : 205;
    const int low = high + 15;
    drainKeys();
    if (channelPhaseCount[c] == 0 || channelTotal[c] == 0 || cycleLength == 0) {
      setfillstyle(SOLID_FILL, 1);
      bar(graphLeft, high, graphRight, low);
      continue;
    }
    setcolor(3);
    moveto(graphLeft, low);
    int previousX = graphLeft;
    int x = graphLeft, y = low;
    for (int j = 0; j < channelPhaseCount[c]; ++j) {
      x = axisX(phaseEndTime[j][c]);
      y = (j % 2 == 1) ? high : low;
      lineto(previousX, y);   // the edge at the start of the phase
      lineto(x, y);           // the phase itself
      previousX = x;
    }
    if (x != graphRight) {    // hold at the last level to the end of the cycle
      setcolor(2);
      lineto(graphRight, y);
    }
    if (channelPhaseCount[c] % 2 == 0) lineto(graphRight, low);   // last phase was on: fall
  }
}

void drawScale() {
  if (divisionCount != 0 && cycleLength != 0) {
    setcolor(15);
    line(graphLeft, 200, graphRight, 200);
    for (int i = 0; i <= divisionCount; ++i) {
      int x = graphLeft + static_cast<int32_t>(axisSpan * i * divisionUnits) / cycleLength;
      if (i % 10 == 0) line(x, 198, x, 202);
      else line(x, 199, x, 201);
    }
  }
  textattr(2);
  gotoxy(6, 24);
  cprintf("%-8ld", static_cast<long>(divisionUnits));
  gotoxy(73, 24);
  cprintf("%8ld", static_cast<long>(cycleLength));
}

void drawStatus() {
  textattr(3);
  gotoxy(7, 1);
  const int multiplier = clockMultiplier.load() + 1;
  cprintf("%-4d", multiplier);
  const long cycleTicks = static_cast<long>(cycleLength) * multiplier;   // 64-bit: up to 13,997,190,141
  textattr(2);
  gotoxy(7, 2);
  cprintf("%-12ld", cycleTicks);
  gotoxy(7, 3);
  cprintf("%-8ld", static_cast<long>(channelTotal[0]));
  gotoxy(7, 16);
  cprintf("%-8ld", static_cast<long>(channelTotal[1]));
  if (timerMode) {
    long double cycleMs = static_cast<long double>(cycleTicks) * timerPeriodMs;
    gotoxy(69, 2);
    cprintf("%9.4Lg mS", cycleMs);
  }
}

void drawCursorBar() {
  const int c = cursorCell / entryCount;
  const int e = cursorCell % entryCount;
  setfillstyle(SOLID_FILL, 0);
  bar(graphLeft, 162, graphRight, 174);
  bar(graphLeft, 226, graphRight, 238);
  if (c < 0 || c >= channelCount) return;
  if (cycleLength == 0 || channelPhaseCount[c] == 0 || e >= channelPhaseCount[c]) return;
  const int x1 = e == 0 ? graphLeft : axisX(phaseEndTime[e - 1][c]);
  const int x2 = axisX(phaseEndTime[e][c]);
  const int top = c == 0 ? 162 : 226;
  setfillstyle(SOLID_FILL, 14);
  bar(x1, top, x2, top + 12);
}
