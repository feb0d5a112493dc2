// The fixed screen: opened once, drawn once; the grid and the views fill in their fields.
#include "display/screenFrame.h"

#include <cstdlib>

#include "app/shell.h"
#include "display/entryGrid.h"
#include "display/waveform.h"
#include "platform/dos/conio.h"
#include "platform/dos/dos.h"
#include "platform/dos/graphics.h"

const TextItem staticTextItems[14] = {
    {21, 1, 14, " 《 パルス列発生プログラム 》 "},
    {1, 1, 15, "multi:"},
    {1, 2, 15, "total:"},
    {1, 3, 15, " ch1 :"},
    {25, 3, 15, "RS-232C:RTS(4pin)   PRN:D0(2pin)=pos  D2(4pin)=neg out"},
    {1, 16, 15, " ch2 :"},
    {25, 16, 15, "RS-232C:DTR(20pin)  PRN:D1(3pin)=pos  D3(5pin)=neg out"},
    {1, 24, 15, "1DIV:"},
    {1, 25, 527, "[･]:clk mlt +/-"},
    {31, 25, 527, "CR:REPTmark"},
    {44, 25, 527, "Rup:slow"},
    {53, 25, 527, "Rdn:fast"},
    {63, 25, 527, "←→↑↓"},
    {72, 25, 527, "f10:終了"},
};

const TextItem timerTextItems[2] = {
    {42, 2, 15, "TM clk:"},
    {62, 2, 15, "cycle :"},
};

const FrameShape frameRectangles[3] = {
    {0, 32, 639, 160, 15},    // rows 3..10: ch1 legend and grid
    {0, 176, 639, 224, 15},   // rows 12..14: waveforms and scale
    {0, 240, 639, 368, 15},   // rows 16..23: ch2 legend and grid
};

const FrameShape frameLines[2] = {
    {0, 48, 639, 48, 15},     // under the ch1 legend
    {0, 256, 639, 256, 15},   // under the ch2 legend
};

void initGraphics() {
  registerbgidriver(PC98_driver);
  int driver = PC98, mode = PC98C8;
  initgraph(&driver, &mode, "");
  if (graphresult() < 0) {
    dos::puts("Err:ｸﾞﾗﾌｨｯｸﾄﾞﾗｲﾊﾞｰのｴﾗｰで処理を中止します");
    std::exit(1);
  }
  std::atexit(closeGraphics);
}

void closeGraphics() { closegraph(); }

void drawTextItems(const TextItem* items, int count) {
  for (int i = 0; i < count; ++i) {
    gotoxy(items[i].column, items[i].row);
    textattr(items[i].attribute);
    cputs(items[i].text);
  }
}

void drawRectangles(const FrameShape* shapes, int count) {
  for (int i = 0; i < count; ++i) {
    setcolor(shapes[i].colour);
    rectangle(shapes[i].x1, shapes[i].y1, shapes[i].x2, shapes[i].y2);
  }
}

void drawLines(const FrameShape* shapes, int count) {
  for (int i = 0; i < count; ++i) {
    setcolor(shapes[i].colour);
    line(shapes[i].x1, shapes[i].y1, shapes[i].x2, shapes[i].y2);
  }
}

void drawScreen() {
  clrscr();
  drawTextItems(staticTextItems, 14);
  drawRectangles(frameRectangles, 3);
  drawLines(frameLines, 2);
  for (int i = 0; i <= 18; ++i) {   // grid lines: blue before an on phase, red before an off phase
    setcolor(i % 2 == 0 ? 1 : 4);
    int x = 32 * i + 31;
    line(x, 49, x, 159);
    line(x, 257, x, 367);
  }
  drawAllCells();
  refreshViews(0);
  if (timerMode) {
    drawTextItems(timerTextItems, 2);
    textattr(2);
    gotoxy(49, 2);
    cprintf("%7.4Lf mS", timerPeriodMs);
  }
}
