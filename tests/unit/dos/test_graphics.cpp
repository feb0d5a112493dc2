// The graphics calls on the 640x400 plane: opening, exact lines, outlines, fills, colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "platform/dos/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "tests/support/screenSetup.h"

namespace {

using Pixel = std::pair<int, int>;

// Makes the fake host accept graphics and opens the display. A failed ASSERT here returns from
// this helper alone, so the calling test still runs on.
void openGraphics() {
  setHost(&testHost);
  testHostOpenResult = 0;
  int driver = PC98, mode = PC98C8;
  initgraph(&driver, &mode, "");
  ASSERT_EQ(graphresult(), grOk);
}

// Scans the whole plane and collects every nonzero pixel as (x, y), although the plane is indexed
// [y][x]. The colour is dropped, so tests that care about it read graphicsPlane directly.
std::set<Pixel> litPixels() {
  std::set<Pixel> lit;
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x)
      if (graphicsPlane[y][x] != 0) lit.insert({x, y});
  return lit;
}

// Writes the plane directly instead of through a graphics call, so the drawing colour, fill style
// and current position stay as they were.
void clearPlane() { std::memset(graphicsPlane, 0, sizeof graphicsPlane); }
}  // namespace

TEST(Graphics, OpenFailsWhenTheHostCannotShowGraphics) {
  setHost(&testHost);
  testHostOpenResult = -1;
  int driver = PC98, mode = PC98C8;
  initgraph(&driver, &mode, "");
  EXPECT_LT(graphresult(), 0);
  EXPECT_FALSE(graphicsOpen());
  // Zeroed by hand so that a lit pixel afterwards can come from nothing but the line call.
  clearPlane();
  setcolor(15);
  line(0, 0, 10, 10);   // nothing to draw on
  EXPECT_TRUE(litPixels().empty());
}

TEST(Graphics, OpenShowsABlankPlane) {
  // Dirties the plane first, so the blank plane checked below has to be the work of initgraph.
  std::memset(graphicsPlane, 5, sizeof graphicsPlane);
  openGraphics();
  EXPECT_TRUE(graphicsOpen());
  EXPECT_EQ(registerbgidriver(PC98_driver), PC98);
  EXPECT_TRUE(litPixels().empty());
  closegraph();
  EXPECT_FALSE(graphicsOpen());
}

TEST(Graphics, LinesAreBresenhamWithBothEnds) {
  openGraphics();
  // The pixels are a set, so drawing order does not matter. In the first case the ideal y at x = 1
  // is 0.5 and at x = 3 is 1.5; both ties go to the smaller y, also when the ends are swapped.
  struct Case { int x1, y1, x2, y2; std::set<Pixel> pixels; };
  const Case cases[] = {
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},          // reversed: same pixels
      {10, 10, 10, 13, {{10, 10}, {10, 11}, {10, 12}, {10, 13}}},
      {7, 5, 3, 5, {{3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
      {2, 2, 2, 2, {{2, 2}}},
      {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
  };
  for (const Case& c : cases) {
    clearPlane();
    setcolor(7);
    line(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(litPixels(), c.pixels) << "line " << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
}

TEST(Graphics, EveryLineIsConnectedExactAndTheSameBothWays) {
  openGraphics();
  // A fixed seed repeats the same 300 lines on each run with the same C library, so a failure can
  // be reproduced.
  std::srand(7);
  for (int n = 0; n < 300; ++n) {
    int x1 = std::rand() % 640, y1 = std::rand() % 400, x2 = std::rand() % 640, y2 = std::rand() % 400;
    clearPlane();
    setcolor(3);
    line(x1, y1, x2, y2);
    std::set<Pixel> forward = litPixels();
    clearPlane();
    line(x2, y2, x1, y1);
    ASSERT_EQ(litPixels(), forward) << x1 << "," << y1 << " - " << x2 << "," << y2;
    int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    // One pixel per step along the longer axis, both ends included: dx = 4, dy = 2 gives 5 pixels.
    ASSERT_EQ(forward.size(), size_t(std::max(dx, dy) + 1));
    ASSERT_TRUE(forward.count({x1, y1}) && forward.count({x2, y2}));
    for (auto [x, y] : forward) {   // within half a pixel of the ideal line along the minor axis
      // Position along the line from 0 to 1, measured on the longer axis. The inner test on dx
      // covers a single point, where both differences are 0; the other branch has dy > dx, so its
      // divisor cannot be 0.
      double t = dx >= dy ? (dx ? double(x - x1) / (x2 - x1) : 0) : double(y - y1) / (y2 - y1);
      double ideal = dx >= dy ? y1 + t * (y2 - y1) : x1 + t * (x2 - x1);
      double got = dx >= dy ? y : x;
      // A tie lies exactly half a pixel away, so the small allowance keeps floating-point rounding
      // from failing it.
      ASSERT_LE(std::abs(got - ideal), 0.5 + 1e-9);
    }
  }
}

TEST(Graphics, RectangleIsAnOutlineThroughBothCorners) {
  openGraphics();
  clearPlane();
  setcolor(15);
  rectangle(10, 20, 13, 23);
  std::set<Pixel> expected;
  // The corners are inserted by both loops and the set merges them, leaving 12 pixels for this 4
  // by 4 outline.
  for (int x = 10; x <= 13; ++x) { expected.insert({x, 20}); expected.insert({x, 23}); }
  for (int y = 20; y <= 23; ++y) { expected.insert({10, y}); expected.insert({13, y}); }
  EXPECT_EQ(litPixels(), expected);
  EXPECT_EQ(graphicsPlane[20][10], 7);   // 15 shows as white
}

TEST(Graphics, BarFillsBothCornersWithoutOutline) {
  openGraphics();
  clearPlane();
  // A drawing colour different from the fill colour makes an outline visible: it would show 2 at
  // the corners checked below.
  setcolor(2);
  setfillstyle(SOLID_FILL, 14);
  bar(4, 162, 8, 174);
  auto lit = litPixels();
  // Columns 4 to 8 and rows 162 to 174, both ends counted.
  EXPECT_EQ(lit.size(), size_t(5 * 13));
  EXPECT_EQ(graphicsPlane[162][4], 6);    // 14 shows as yellow
  EXPECT_EQ(graphicsPlane[174][8], 6);
  // Filling with 0 has to erase the bar. An outline in colour 2 would stay lit and fail the check.
  setfillstyle(SOLID_FILL, 0);
  bar(4, 162, 8, 174);
  EXPECT_TRUE(litPixels().empty());
}

TEST(Graphics, ColoursUseTheLowThreeBits) {
  openGraphics();
  const int cases[][2] = {{0, 0}, {1, 1}, {4, 4}, {7, 7}, {8, 0}, {9, 1}, {13, 5}, {14, 6}, {15, 7}};
  for (auto [number, shown] : cases) {
    setcolor(number);
    // A line with equal ends sets one pixel. The plane is not cleared between cases, so 8 must
    // really write 0 over the 7 left by the case before it.
    line(100, 100, 100, 100);
    EXPECT_EQ(graphicsPlane[100][100], shown) << "colour " << number;
  }
}

TEST(Graphics, LinetoMovesTheCurrentPositionAndLineDoesNot) {
  openGraphics();
  clearPlane();
  setcolor(3);
  moveto(4, 195);
  lineto(4, 180);
  // Had this call moved the position, the last lineto would start from (60, 50) and light other
  // pixels.
  line(50, 50, 60, 50);     // leaves the current position at (4, 180)
  lineto(8, 180);
  std::set<Pixel> expected;
  for (int y = 180; y <= 195; ++y) expected.insert({4, y});
  for (int x = 50; x <= 60; ++x) expected.insert({x, 50});
  for (int x = 4; x <= 8; ++x) expected.insert({x, 180});
  EXPECT_EQ(litPixels(), expected);
}

TEST(Graphics, DrawingOffTheScreenIsClipped) {
  openGraphics();
  clearPlane();
  setcolor(7);
  line(-10, 5, 5, 5);
  // Just the left and top edges reach the plane, as x = 630 down to row 399 and y = 390 across to
  // column 639. The right and bottom edges lie wholly outside.
  rectangle(630, 390, 700, 500);
  setfillstyle(SOLID_FILL, 1);
  bar(-5, -5, 1, 1);
  EXPECT_EQ(graphicsPlane[5][0], 7);
  EXPECT_EQ(graphicsPlane[5][5], 7);
  EXPECT_EQ(graphicsPlane[395][630], 7);
  EXPECT_EQ(graphicsPlane[390][639], 7);
  EXPECT_EQ(graphicsPlane[1][1], 1);
}

TEST(Graphics, EveryDrawingCallTellsTheHosts) {
  openGraphics();
  // The tests ask that the number grows with a call, not by how much.
  uint64_t before = screenGeneration();
  setcolor(1);
  line(0, 0, 1, 1);
  EXPECT_GT(screenGeneration(), before);
  before = screenGeneration();
  rectangle(0, 0, 5, 5);
  EXPECT_GT(screenGeneration(), before);
  before = screenGeneration();
  bar(0, 0, 5, 5);
  EXPECT_GT(screenGeneration(), before);
  before = screenGeneration();
  moveto(0, 0);
  lineto(3, 3);
  EXPECT_GT(screenGeneration(), before);
}
