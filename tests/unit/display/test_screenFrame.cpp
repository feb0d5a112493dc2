// The screen as drawn: labels, grid cells, status fields on the text layer; traces, scale
// and cursor bar on the graphics plane, at their exact coordinates.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/shell.h"
#include "display/entryGrid.h"
#include "display/screenFrame.h"
#include "display/waveform.h"
#include "pattern/patternTable.h"
#include "pattern/timingSummary.h"
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "platform/support/sjis.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"
#include "tests/support/screenSetup.h"
#include "tests/support/systemReset.h"

namespace {

void setHeld(int entry, int channel, int held) { PatternTable[entry][channel].store(int16_t(held)); }
void markRept(int entry, int channel) { setHeld(entry, channel, ~PatternTable[entry][channel].load()); }

void largestTable() {
  for (int c = 0; c < 2; ++c)
    for (int e = 0; e < entryCount; ++e) setHeld(e, c, heldMax);
  clockMultiplier.store(heldMax);
}

struct Screen : SystemTest {
  void SetUp() override {
    SystemTest::SetUp();
    openTestScreen();
    ASSERT_EQ(graphresult(), grOk);
  }
  // the cells' CP932 bytes from (column, row) on, as UTF-8
  static std::string text(int column, int row, int width) {
    std::string bytes;
    for (int c = column; c < column + width; ++c) bytes += char(textCells[row - 1][c - 1].code);
    return cp932ToUtf8(bytes);
  }
  static uint16_t attr(int column, int row) { return textCells[row - 1][column - 1].attr; }
  static int pixel(int x, int y) { return graphicsPlane[y][x]; }
  static std::set<int> columnsOf(int y, int colour, int x1 = 0, int x2 = 639) {
    std::set<int> xs;
    for (int x = x1; x <= x2; ++x)
      if (pixel(x, y) == colour) xs.insert(x);
    return xs;
  }
  static int startX(int j) { return 4 + 631 * j / 139; }
};
}  // namespace

TEST_F(Screen, FrameLabelsAndKeyHints) {
  drawScreen();
  EXPECT_EQ(text(1, 1, 6), "multi:");
  EXPECT_EQ(text(1, 2, 6), "total:");
  EXPECT_EQ(text(1, 3, 6), " ch1 :");
  EXPECT_EQ(text(25, 3, 54), "RS-232C:RTS(4pin)   PRN:D0(2pin)=pos  D2(4pin)=neg out");
  EXPECT_EQ(text(1, 16, 6), " ch2 :");
  EXPECT_EQ(text(25, 16, 54), "RS-232C:DTR(20pin)  PRN:D1(3pin)=pos  D3(5pin)=neg out");
  EXPECT_EQ(text(1, 24, 5), "1DIV:");
  EXPECT_EQ(text(1, 25, 80),
            "[･]:clk mlt +/-               CR:REPTmark  Rup:slow Rdn:fast  ←→↑↓ f10:終了 ");
  EXPECT_EQ(text(21, 1, 30), " 《 パルス列発生プログラム 》 ");
  // the title fills columns 21..50 in yellow (14)
  for (int c = 21; c <= 50; ++c) EXPECT_EQ(attr(c, 1), 14) << c;
  EXPECT_EQ(textCells[0][19].code, ' ');
  EXPECT_EQ(attr(51, 1), normalAttribute);
  // the key hints are reversed white blocks with plain blanks between them
  const int blocks[][2] = {{1, 15}, {31, 41}, {44, 51}, {53, 60}, {63, 70}, {72, 79}};
  int column = 1;
  for (auto [first, last] : blocks) {
    for (; column < first; ++column) EXPECT_EQ(attr(column, 25), normalAttribute) << column;
    for (; column <= last; ++column) EXPECT_EQ(attr(column, 25), 527) << column;
  }
  EXPECT_EQ(attr(80, 25), normalAttribute);
  EXPECT_EQ(textCells[24][79].code, ' ');
  // without /T row 2 holds only the total
  EXPECT_EQ(text(42, 2, 39), std::string(39, ' '));
}

TEST_F(Screen, FramesRulesAndGridLines) {
  drawScreen();
  for (int y : {32, 160, 176, 224, 240, 368, 48, 256}) {
    EXPECT_EQ(columnsOf(y, 7).size(), 640u) << "row " << y;
  }
  EXPECT_EQ(pixel(0, 100), 7);
  EXPECT_EQ(pixel(639, 300), 7);
  EXPECT_EQ(pixel(0, 170), 0);          // between the frames
  for (int i = 0; i <= 18; ++i) {
    int x = 32 * i + 31, colour = i % 2 == 0 ? 1 : 4;
    for (int y = 49; y <= 159; ++y) ASSERT_EQ(pixel(x, y), colour) << x << "," << y;
    for (int y = 257; y <= 367; ++y) ASSERT_EQ(pixel(x, y), colour) << x << "," << y;
  }
  EXPECT_EQ(columnsOf(100, 1, 1, 638).size(), 10u);
  EXPECT_EQ(columnsOf(100, 4, 1, 638).size(), 9u);
}

TEST_F(Screen, GridCellsAndTheirAttributes) {
  setHeld(0, 0, 0);
  setHeld(1, 0, 0);
  setHeld(2, 0, 9998);
  setHeld(0, 1, 9998);
  setHeld(5, 0, -12345);                // any negative held value is a mark
  markRept(6, 1);
  cursorCell = 140 + 6;                 // a mark under the cursor
  drawScreen();
  struct Case { int column, row; const char* text; uint16_t attr; };
  const Case cases[] = {
      {1, 4, "   0", 3},                // entry 0 shows its held value
      {5, 4, "   1", 3},                // other entries show held + 1
      {9, 4, "9999", 3},
      {21, 4, "REPT", 514},
      {1, 17, "9998", 3},               // cell 140
      {25, 17, "REPT", 782},            // cursor on a mark: yellow, reversed, blinking
      {77, 10, "   1", 3},              // cell 139
      {77, 23, "   1", 3},              // cell 279
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.column, c.row, 4), c.text) << c.column << "," << c.row;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(attr(c.column + i, c.row), c.attr) << c.column + i << "," << c.row;
  }
  // moving the highlight: the caller takes it off the old cell, then puts it on the new
  drawCell(cursorCell, 0);
  EXPECT_EQ(attr(25, 17), 514);
  cursorCell = 2;
  drawCell(cursorCell, 1);
  EXPECT_EQ(attr(9, 4), 526);
  drawCell(3, 1);                       // not the cursor: plain
  EXPECT_EQ(attr(13, 4), 3);
  EXPECT_EQ(attr(12, 4), 526);          // neighbours untouched
  EXPECT_EQ(attr(17, 4), 3);
}

TEST_F(Screen, StatusOfTheStartTable) {
  drawScreen();
  EXPECT_EQ(text(7, 1, 4), "1   ");
  EXPECT_EQ(attr(7, 1), 3);
  EXPECT_EQ(text(7, 2, 12), "139         ");
  EXPECT_EQ(attr(7, 2), 2);
  EXPECT_EQ(text(7, 3, 8), "139     ");
  EXPECT_EQ(text(7, 16, 8), "139     ");
  EXPECT_EQ(text(6, 24, 8), "2       ");
  EXPECT_EQ(text(73, 24, 8), "     139");
  EXPECT_EQ(attr(80, 24), 2);
  EXPECT_EQ(attr(1, 4), 526);           // the cursor cell
}

TEST_F(Screen, TimerModeShowsThePeriodAndTheCycleTime) {
  // delay: ch1's start delay (-1: the largest table); the cycle is 139 + delay table units
  struct Case { long double period; int delay; const char* periodText; const char* cycleText; };
  const Case cases[] = {
      {10.0L, 0, "10.0000 mS", "     1390 mS"},
      {20.0L, 0, "20.0000 mS", "     2780 mS"},
      {245 / 2457.6L, 0, " 0.0997 mS", "    13.86 mS"},   // /T0.1 on the 2.4576 MHz clock
      {10.0L, 860, "10.0000 mS", "     9990 mS"},
      {10.0L, 861, "10.0000 mS", "    1e+04 mS"},       // 10000: the exponent form
      {20.0L, -1, "20.0000 mS", "2.799e+11 mS"},        // 13,997,190,141 ticks of 20 ms
  };
  for (const Case& c : cases) {
    resetPatternTable();
    if (c.delay < 0) largestTable();
    else setHeld(0, 0, c.delay);
    timerMode = 1;
    timerPeriodMs = c.period;
    drawScreen();
    EXPECT_EQ(text(42, 2, 7), "TM clk:");
    EXPECT_EQ(text(62, 2, 7), "cycle :");
    EXPECT_EQ(text(49, 2, 10), c.periodText);
    EXPECT_EQ(text(69, 2, 12), c.cycleText);
    EXPECT_EQ(attr(49, 2), 2);
    EXPECT_EQ(attr(80, 2), 2);
  }
}

TEST_F(Screen, TheLargestTableFitsEveryField) {
  largestTable();
  drawScreen();
  EXPECT_EQ(text(7, 1, 4), "9999");
  EXPECT_EQ(text(7, 2, 12), "13997190141 ");
  EXPECT_EQ(text(7, 3, 8), "1399859 ");
  EXPECT_EQ(text(7, 16, 8), "1399859 ");
  EXPECT_EQ(text(6, 24, 8), "20000   ");
  EXPECT_EQ(text(73, 24, 8), " 1399859");
  EXPECT_EQ(text(1, 4, 4), "9998");
  EXPECT_EQ(text(5, 4, 4), "9999");
  // both traces end exactly at the right end: x = 4 + 1399859*631/1399859
  EXPECT_EQ(pixel(635, 180), 3);
  EXPECT_EQ(pixel(635, 205), 3);
  EXPECT_EQ(pixel(4, 195), 3);          // the start delay at the low level
  EXPECT_EQ(columnsOf(200, 7, 4, 635).size(), 632u);
  // 69 divisions of 20,000: ticks at 4 + 631*i*20000/1399859
  for (int i = 0; i <= 69; ++i) {
    int x = 4 + 631 * i * 20000 / 1399859;
    EXPECT_EQ(pixel(x, 199), 7) << i;
    EXPECT_EQ(pixel(x, 198), i % 10 == 0 ? 7 : 0) << i;
  }
}

TEST_F(Screen, TracesOfTheStartTable) {
  drawScreen();
  // phase j ends at x = 4 + 631*j/139; every phase boundary is a vertical edge of the band
  std::set<int> edges;
  for (int j = 0; j <= 139; ++j) edges.insert(startX(j));
  for (int high : {180, 205}) {
    int low = high + 15;
    for (int y = high + 1; y < low; ++y) ASSERT_EQ(columnsOf(y, 3, 4, 635), edges) << "y " << y;
    std::set<int> highLevel, lowLevel;
    for (int j = 0; j < 140; ++j)
      for (int x = startX(j == 0 ? 0 : j - 1); x <= startX(j); ++x) (j % 2 ? highLevel : lowLevel).insert(x);
    lowLevel.insert(635);                // the falling edge at the right end
    EXPECT_EQ(columnsOf(high, 3), highLevel);
    EXPECT_EQ(columnsOf(low, 3), lowLevel);
    EXPECT_TRUE(columnsOf(high, 2).empty());   // no hold segment
  }
  // scale: 70 ticks, the tenth ones long
  EXPECT_EQ(columnsOf(200, 7, 4, 635).size(), 632u);
  std::set<int> shortTicks, longTicks;
  for (int i = 0; i <= 69; ++i) (i % 10 ? shortTicks : longTicks).insert(4 + 631 * i * 2 / 139);
  std::set<int> allTicks = shortTicks;
  allTicks.insert(longTicks.begin(), longTicks.end());
  EXPECT_EQ(columnsOf(199, 7, 4, 635), allTicks);
  EXPECT_EQ(columnsOf(201, 7, 4, 635), allTicks);
  EXPECT_EQ(columnsOf(198, 7, 4, 635), longTicks);
  EXPECT_EQ(columnsOf(202, 7, 4, 635), longTicks);
  // cursor on ch1 entry 0 with a start delay of 0: a bar one pixel wide at x = 4
  EXPECT_EQ(columnsOf(162, 6), std::set<int>{4});
  EXPECT_EQ(columnsOf(174, 6), std::set<int>{4});
  EXPECT_TRUE(columnsOf(175, 6).empty());
}

TEST_F(Screen, ShortChannelHoldsItsLastLevelInGreen) {
  // ch1: delay 3, phases 5 3 10 2 6 then a mark; ch2: delay 0, phases 2 4 1 then a mark
  const int ch1[] = {3, 4, 2, 9, 1, 5};
  for (int e = 0; e < 6; ++e) setHeld(e, 0, ch1[e]);
  markRept(6, 0);
  const int ch2[] = {0, 1, 3, 0};
  for (int e = 0; e < 4; ++e) setHeld(e, 1, ch2[e]);
  markRept(4, 1);
  markRept(10, 1);                     // behind the first mark: changes nothing
  cursorCell = 140 + 2;
  drawScreen();
  EXPECT_EQ(text(7, 3, 8), "29      ");
  EXPECT_EQ(text(7, 16, 8), "7       ");
  EXPECT_EQ(text(73, 24, 8), "      29");
  EXPECT_EQ(text(6, 24, 8), "1       ");
  auto x = [](int t) { return 4 + t * 631 / 29; };
  // ch1 ends at 635 after an on phase: falls there in cyan
  for (int y = 181; y <= 194; ++y) EXPECT_EQ(pixel(635, y), 3);
  // ch2: on phase 3 ends at t = 7, then the hold at the high level, green, and a green fall
  EXPECT_EQ(pixel(x(6), 206), 3);      // the rising edge of phase 3
  EXPECT_EQ(columnsOf(205, 2), [&] { std::set<int> s; for (int i = x(7); i <= 635; ++i) s.insert(i); return s; }());
  for (int y = 206; y <= 220; ++y) EXPECT_EQ(pixel(635, y), 2) << y;
  // cursor on ch2 entry 2: the bar from the end of phase 1 (t = 2) to the end of phase 2 (t = 6)
  EXPECT_EQ(columnsOf(226, 6), [&] { std::set<int> s; for (int i = x(2); i <= x(6); ++i) s.insert(i); return s; }());
  EXPECT_TRUE(columnsOf(162, 6).empty());
  // a cursor on the mark or behind it shows no bar
  for (int cell : {140 + 4, 140 + 5, 140 + 10, 139}) {
    cursorCell = int16_t(cell);
    refreshViews(1);
    EXPECT_TRUE(columnsOf(226, 6).empty()) << cell;
    EXPECT_TRUE(columnsOf(162, 6).empty()) << cell;
  }
  // cursor on ch1 entry 0 with a start delay of 3: from x = 4 to the end of the delay
  cursorCell = 0;
  refreshViews(1);
  EXPECT_EQ(columnsOf(170, 6), [&] { std::set<int> s; for (int i = 4; i <= x(3); ++i) s.insert(i); return s; }());
}

TEST_F(Screen, EmptyChannels) {
  markRept(1, 0);                      // ch1: total 0
  drawScreen();
  for (int y = 180; y <= 195; ++y) ASSERT_EQ(columnsOf(y, 1, 4, 635).size(), 632u) << y;
  EXPECT_EQ(columnsOf(162, 6), std::set<int>{4});   // cursor on its entry 0: one pixel at x = 4
  EXPECT_EQ(pixel(4, 220), 3);                      // ch2 drawn as usual

  markRept(1, 1);                      // both empty: cycle 0
  refreshViews(0);
  for (int y = 180; y <= 220; ++y) {
    bool band = (y <= 195) || (y >= 205);
    ASSERT_EQ(columnsOf(y, band ? 1 : 0, 4, 635).size(), 632u) << y;
  }
  EXPECT_TRUE(columnsOf(200, 7, 4, 635).empty());
  EXPECT_TRUE(columnsOf(162, 6).empty());
  EXPECT_EQ(text(7, 2, 12), "0           ");
  EXPECT_EQ(text(6, 24, 8), "0       ");
  EXPECT_EQ(text(73, 24, 8), "       0");
}

TEST_F(Screen, CursorAndMultiplierRedrawLeaveTracesAlone) {
  drawScreen();
  uint8_t before[41][632];
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 632; ++x) before[y][x] = graphicsPlane[180 + y][4 + x];
  setHeld(3, 0, 50);                   // a table change not yet redrawn
  clockMultiplier.store(2);
  cursorCell = 141;
  refreshViews(1);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 632; ++x) ASSERT_EQ(graphicsPlane[180 + y][4 + x], before[y][x]);
  EXPECT_EQ(text(7, 1, 4), "3   ");
  EXPECT_EQ(text(7, 3, 8), "189     ");   // the summary is recomputed
  EXPECT_EQ(text(73, 24, 8), "     139");  // the scale numbers are not
  EXPECT_TRUE(columnsOf(162, 6).empty());
  EXPECT_FALSE(columnsOf(226, 6).empty());
}

TEST_F(Screen, TableRedrawThrowsAwayWaitingKeys) {
  drawScreen();
  postKey(0x3C00, 0);
  postKey(0x3A00, 0);
  EXPECT_NE(bioskey(1), 0);
  refreshViews(0);
  EXPECT_EQ(bioskey(1), 0);
  postKey(0x3C00, 0);
  refreshViews(1);                     // a cursor redraw keeps them
  EXPECT_NE(bioskey(1), 0);
  bioskey(0);
}

TEST(ScreenOpen, FailedOpenPrintsTheMessageAndExits) {
  std::string out = scratchDir() + "/open.txt";
  EXPECT_EXIT(
      {
        setHost(&testHost);
        testHostOpenResult = -1;
        std::freopen(out.c_str(), "w", stdout);
        initGraphics();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(readAll(out), "Err:ｸﾞﾗﾌｨｯｸﾄﾞﾗｲﾊﾞｰのｴﾗｰで処理を中止します\n");
  std::remove(out.c_str());
}

TEST(ScreenOpen, SuccessfulOpenClosesGraphicsAtExit) {
  EXPECT_EXIT(
      {
        setHost(&testHost);
        testHostOpenResult = 0;
        std::atexit([] { std::_Exit(graphicsOpen() ? 4 : 5); });   // runs after closeGraphics
        initGraphics();
        if (!graphicsOpen()) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(5), "");
}
