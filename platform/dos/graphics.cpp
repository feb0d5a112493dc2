// The graphics calls on the 640x400 plane: PC-98 driver 12, mode 0, eight colours.
// Drawing is clipped to the screen; every call counts as a screen write (touchScreen).
#include "platform/dos/graphics.h"

#include <cstdlib>
#include <utility>

#include "platform/control/earlySignals.h"
#include "platform/machine/host.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"

namespace {
constexpr int grNoInitGraph   = -1;
constexpr int grInvalidMode   = -10;

bool    opened = false;
int     result = grNoInitGraph;
uint8_t drawColour = 7;         // BGI's default drawing colour is the highest colour
uint8_t fillColour = 7;
int     fillPattern = SOLID_FILL;
int     currentX = 0, currentY = 0;

inline void plot(int x, int y, uint8_t colour) {
  if (static_cast<unsigned>(x) < static_cast<unsigned>(screenWidth) &&
      static_cast<unsigned>(y) < static_cast<unsigned>(screenHeight))
    graphicsPlane[y][x] = colour;
}

void span(int x1, int x2, int y, uint8_t colour) {   // x1 <= x2
  if (static_cast<unsigned>(y) >= static_cast<unsigned>(screenHeight)) return;
  if (x1 < 0) x1 = 0;
  if (x2 > screenWidth - 1) x2 = screenWidth - 1;
  for (int x = x1; x <= x2; ++x) graphicsPlane[y][x] = colour;
}

// Bresenham. The endpoints are put in a fixed order first, so that a line and its
// reverse cover the same pixels and an erase in colour 0 takes exactly what was drawn.
void drawLine(int x1, int y1, int x2, int y2, uint8_t colour) {
  if (y1 == y2) { if (x1 > x2) std::swap(x1, x2); span(x1, x2, y1, colour); return; }
  if (x1 == x2) {
    if (y1 > y2) std::swap(y1, y2);
    for (int y = y1; y <= y2; ++y) plot(x1, y, colour);
    return;
  }
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  if ((dx >= dy && x1 > x2) || (dx < dy && y1 > y2)) { std::swap(x1, x2); std::swap(y1, y2); }
  int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
  if (dx >= dy) {
    int err = 2 * dy - dx;
    for (int x = x1, y = y1;; x += sx) {
      plot(x, y, colour);
      if (x == x2) break;
      if (err > 0) { y += sy; err -= 2 * dx; }
      err += 2 * dy;
    }
  } else {
    int err = 2 * dx - dy;
    for (int x = x1, y = y1;; y += sy) {
      plot(x, y, colour);
      if (y == y2) break;
      if (err > 0) { x += sx; err -= 2 * dy; }
      err += 2 * dx;
    }
  }
}
}  // namespace

void PC98_driver() {}

int registerbgidriver(void (*driver)()) { return driver == PC98_driver ? PC98 : grNoInitGraph; }

void initgraph(int* driver, int* mode, const char*) {
  if (!driver || !mode || *driver != PC98 || *mode != PC98C8) {
    result = grInvalidMode;
    if (driver) *driver = result;
    return;
  }
  //a quit signal or the break during start-up so far ends it here; once the screen opens they
  //are an orderly quit and the break, as the program's own handlers make them
  startupOver();
  const Host* host = currentHost();
  if (!host || !host->open || host->open() != 0) {
    result = grNotDetected;
    *driver = result;
    opened = false;
    return;
  }
  for (auto& row : graphicsPlane)
    for (auto& pixel : row) pixel = 0;
  drawColour = 7;
  fillColour = 7;
  fillPattern = SOLID_FILL;
  currentX = currentY = 0;
  opened = true;
  result = grOk;
  touchScreen();
}

int graphresult() { return result; }

bool graphicsOpen() { return opened; }

void closegraph() {
  if (!opened) return;
  opened = false;
  result = grNoInitGraph;
  touchScreen();
}

void setcolor(int colour) { drawColour = static_cast<uint8_t>(colour & 7); }

void line(int x1, int y1, int x2, int y2) {
  if (!opened) return;
  drawLine(x1, y1, x2, y2, drawColour);
  touchScreen();
}

void rectangle(int x1, int y1, int x2, int y2) {
  if (!opened) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  span(x1, x2, y1, drawColour);
  span(x1, x2, y2, drawColour);
  for (int y = y1 + 1; y < y2; ++y) { plot(x1, y, drawColour); plot(x2, y, drawColour); }
  touchScreen();
}

void moveto(int x, int y) { currentX = x; currentY = y; }

void lineto(int x, int y) {
  if (opened) {
    drawLine(currentX, currentY, x, y, drawColour);
    touchScreen();
  }
  currentX = x;
  currentY = y;
}

void setfillstyle(int pattern, int colour) {
  fillPattern = pattern;
  fillColour = static_cast<uint8_t>(colour & 7);
}

void bar(int left, int top, int right, int bottom) {
  if (!opened) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // EMPTY_FILL (0) fills with the background colour; every other pattern is drawn solid
  uint8_t colour = fillPattern == 0 ? 0 : fillColour;
  for (int y = top; y <= bottom; ++y) span(left, right, y, colour);
  touchScreen();
}
