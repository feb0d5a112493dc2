// The terminal picture: braille graphics under blank cells, double-byte text, attributes to
// colours, and frame-to-frame updates that leave the terminal showing exactly the new frame.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "platform/hosts/tty/ttyRender.h"

namespace {

TextLayer text;
GraphicsLayer plane;

void clearLayers() {
  for (auto& row : text)
    for (auto& cell : row) cell = {' ', normalAttribute};
  std::memset(plane, 0, sizeof plane);
}

void put(int row, int column, const char* cp932, uint16_t attr) {   // 0-based
  for (const char* p = cp932; *p; ++p) text[row][column++] = {uint8_t(*p), attr};
}

// A small terminal: enough of one to follow what appendTtyFrame writes (cursor positioning,
// SGR colours, erase display/line, UTF-8 text, wide glyphs taking two columns).
struct Screen {
  struct Cell { uint32_t glyph = ' '; int fg = -1, bg = -1; };
  Cell cells[ttyFrameRows][textColumns];
  int row = 0, column = 0, fg = -1, bg = -1;
  bool cursorShown = true;

  void feed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b') {
        ASSERT_EQ(s[i + 1], '[') << "at " << i;
        size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
        std::string params = s.substr(i + 2, j - i - 2);
        char final = s[j];
        i = j + 1;
        int a = 0, b = 0;
        sscanf(params.c_str(), "%d;%d", &a, &b);
        if (params == "?25") { cursorShown = final == 'h'; continue; }
        if (final == 'H') { row = a - 1; column = b - 1; }
        else if (final == 'm') {
          if (params == "0") { fg = bg = -1; continue; }
          fg = a == 30 ? 0 : a - 90;
          bg = b == 40 ? 0 : b - 100;
        } else if (final == 'J') { for (auto& r : cells) for (auto& c : r) c = Cell{' ', fg, bg}; }
        else if (final == 'K') {
          for (int c = params == "2" ? 0 : column; c < textColumns; ++c) cells[row][c] = Cell{' ', fg, bg};
        }
        else ADD_FAILURE() << "unexpected sequence " << params << final;
        continue;
      }
      uint8_t c0 = uint8_t(s[i]);
      size_t n = c0 < 0x80 ? 1 : c0 < 0xE0 ? 2 : c0 < 0xF0 ? 3 : 4;
      uint32_t u = n == 1 ? c0 : n == 2 ? c0 & 0x1F : n == 3 ? c0 & 0x0F : c0 & 0x07;
      for (size_t k = 1; k < n; ++k) u = u << 6 | (uint8_t(s[i + k]) & 0x3F);
      i += n;
      ASSERT_LT(column, textColumns) << "write past the right edge";
      cells[row][column] = {u, fg, bg};
      if (ttyWideGlyph(u)) cells[row][++column] = {0, fg, bg};
      if (column < textColumns - 1) ++column;
    }
  }
  // the screen as the frame says it should be
  void expectShows(const TtyFrame& f) {
    for (int c = 0; f.rows > textRows && c < textColumns; ++c) {
      uint32_t want = c < int(f.status.size()) ? uint32_t(uint8_t(f.status[c])) : ' ';
      EXPECT_EQ(cells[textRows][c].glyph, want) << "status line column " << c;
    }
    for (int r = 0; r < f.rows && r < textRows; ++r)
      for (int c = 0; c < textColumns; ++c) {
        const TtyCell& want = f.cells[r][c];
        const Cell& got = cells[r][c];
        if (want.glyph == 0 && want.pad == 0 && c > 0 && f.cells[r][c - 1].pad) {
          EXPECT_EQ(got.glyph, uint32_t(' ')) << "pad at row " << r << " column " << c;
          continue;
        }
        EXPECT_EQ(got.glyph, want.glyph) << "row " << r << " column " << c;
        EXPECT_EQ(got.fg, want.fg) << "row " << r << " column " << c;
        EXPECT_EQ(got.bg, want.bg) << "row " << r << " column " << c;
      }
  }
};

TEST(TtyRender, BlankCellsShowTheGraphicsAsBraille) {
  clearLayers();
  // cell (row 2, column 3): its left top 4x4 block and its right bottom block lit, in colour 2;
  // one pixel of colour 4 in the right top block
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      plane[32 + y][24 + x] = 2;
      plane[32 + 12 + y][24 + 4 + x] = 2;
    }
  plane[33][29] = 4;
  TtyFrame f;
  composeTtyFrame(text, plane, true, f);
  EXPECT_EQ(f.cells[2][3].glyph, 0x2800u + 0x01 + 0x80 + 0x08);
  EXPECT_EQ(f.cells[2][3].fg, ttyGraphicsColour(2)) << "the commonest colour";
  EXPECT_EQ(f.cells[2][3].bg, 0);
  EXPECT_EQ(f.cells[2][4].glyph, uint32_t(' '));

  // a horizontal rule one pixel high at the top of a cell row: the top dots of each cell
  for (int x = 0; x < screenWidth; ++x) plane[80][x] = 7;
  composeTtyFrame(text, plane, true, f);
  for (int c = 0; c < textColumns; ++c) ASSERT_EQ(f.cells[5][c].glyph, 0x2800u + 0x01 + 0x08) << c;

  // a filled bar: the cell in the bar's colour
  for (int y = 160; y < 176; ++y)
    for (int x = 80; x < 88; ++x) plane[y][x] = 6;
  composeTtyFrame(text, plane, true, f);
  EXPECT_EQ(f.cells[10][10].glyph, uint32_t(' '));
  EXPECT_EQ(f.cells[10][10].bg, ttyGraphicsColour(6));

  // text over the graphics hides them; a reversed blank is a block of its colour
  put(5, 0, "A", 2);
  put(5, 1, " ", 0x200 | 4);
  composeTtyFrame(text, plane, true, f);
  EXPECT_EQ(f.cells[5][0].glyph, uint32_t('A'));
  EXPECT_EQ(f.cells[5][1].glyph, uint32_t(' '));
  EXPECT_EQ(f.cells[5][1].bg, ttyTextColour(4));
}

// Terminals without braille (the Linux console) get half and full blocks, plain ones ASCII:
// the same cells lit, drawn with what the terminal's font has.
TEST(TtyRender, WithoutBrailleTheGraphicsAreBlocksOrAscii) {
  struct Case { const char* what; int y0, y1, x0, x1; uint32_t blocks, ascii; };
  const Case cases[] = {   // pixels lit inside the cell at row 2, column 3 (x 24..31, y 32..47)
      {"a rule at the top", 32, 33, 24, 32, 0x2580, '~'},
      {"a rule at the bottom", 46, 47, 24, 32, 0x2584, '_'},
      {"an edge on the left", 32, 48, 24, 25, 0x258C, '|'},
      {"an edge on the right", 32, 48, 31, 32, 0x2590, '|'},
      {"the top left quarter", 32, 40, 24, 28, 0x2580, '~'},
      {"the top half and the bottom left quarter", 32, 40, 24, 32, 0x2588, '#'},
  };
  for (const Case& c : cases) {
    clearLayers();
    for (int y = c.y0; y < c.y1; ++y)
      for (int x = c.x0; x < c.x1; ++x) plane[y][x] = 2;
    if (c.x1 - c.x0 == 8 && c.y1 - c.y0 == 8) plane[44][24] = 2;   // and one pixel in the bottom left
    TtyFrame f;
    composeTtyFrame(text, plane, true, f, TtyGlyphs::blocks);
    EXPECT_EQ(f.cells[2][3].glyph, c.blocks) << c.what;
    EXPECT_EQ(f.cells[2][3].fg, ttyGraphicsColour(2)) << c.what;
    composeTtyFrame(text, plane, true, f, TtyGlyphs::ascii);
    EXPECT_EQ(f.cells[2][3].glyph, c.ascii) << c.what;
    composeTtyFrame(text, plane, true, f, TtyGlyphs::braille);
    EXPECT_GE(f.cells[2][3].glyph, 0x2801u) << c.what;
  }
}

TEST(TtyRender, TermChoosesTheGlyphs) {
  struct Case { const char* term; TtyGlyphs want; };
  const Case cases[] = {{"linux", TtyGlyphs::blocks}, {"linux-16color", TtyGlyphs::blocks},
                        {"vt100", TtyGlyphs::ascii},  {"vt220", TtyGlyphs::ascii},
                        {"xterm-256color", TtyGlyphs::braille}, {"screen", TtyGlyphs::braille},
                        {"tmux-256color", TtyGlyphs::braille}, {nullptr, TtyGlyphs::braille},
                        {"linuxish", TtyGlyphs::braille}};
  for (const Case& c : cases) EXPECT_EQ(int(ttyGlyphsFor(c.term)), int(c.want)) << (c.term ? c.term : "unset");
}

TEST(TtyRender, WrapWordsBreaksBetweenWordsAndKeepsToTheRows) {
  const std::string m = "ZOTREL needs a terminal of at least 80x24; this one is 20x2.";
  struct Case { int columns, rows; std::vector<std::string> want; };
  const Case cases[] = {
      {80, 1, {m}},
      {30, 5, {"ZOTREL needs a terminal of at", "least 80x24; this one is 20x2."}},
      {24, 5, {"ZOTREL needs a terminal", "of at least 80x24; this", "one is 20x2."}},
      {20, 2, {"ZOTREL needs a", "terminal of at least"}},   // what does not fit in the rows is left off
      {5, 3, {"ZOTRE", "L", "needs"}},                       // a word longer than the line is cut
      {0, 4, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ttyWrapWords(m, c.columns, c.rows), c.want) << c.columns << "x" << c.rows;
}

TEST(TtyRender, AttributesGiveColours) {
  EXPECT_EQ(ttyTextColour(1), 4);    // blue
  EXPECT_EQ(ttyTextColour(2), 2);    // green
  EXPECT_EQ(ttyTextColour(3), 6);    // cyan
  EXPECT_EQ(ttyTextColour(4), 1);    // red
  EXPECT_EQ(ttyTextColour(14), 3);   // yellow: bits 3..7 have no effect
  EXPECT_EQ(ttyTextColour(15), 7);   // white
  clearLayers();
  put(0, 0, "G", 2);
  put(0, 1, "Y", 526);                // yellow, reverse
  put(0, 2, "B", 782);                // yellow, reverse, blinking
  TtyFrame on, off;
  composeTtyFrame(text, plane, true, on);
  composeTtyFrame(text, plane, false, off);
  EXPECT_EQ(on.cells[0][0].fg, 2);
  EXPECT_EQ(on.cells[0][0].bg, 0);
  EXPECT_EQ(on.cells[0][1].fg, 0);
  EXPECT_EQ(on.cells[0][1].bg, 3);
  EXPECT_EQ(on.cells[0][2].glyph, uint32_t('B'));
  EXPECT_EQ(off.cells[0][2].glyph, uint32_t(' ')) << "blink: the glyph half of the time";
  EXPECT_EQ(off.cells[0][2].bg, 3) << "the reversed block stays";

  std::string out;
  appendTtyFrame(nullptr, on, out);
  EXPECT_NE(out.find("\x1b[92;40mG"), std::string::npos);
  EXPECT_NE(out.find("\x1b[30;103mY"), std::string::npos);
}

TEST(TtyRender, DoubleByteCharactersTakeTwoColumns) {
  clearLayers();
  put(3, 10, "\x8a\xbf", 15);         // 漢: wide in every terminal
  put(3, 12, "\x81\xa9", 15);         // ←: ambiguous, shown narrow, padded to two columns
  put(3, 14, "x", 15);
  put(4, 0, "\xb1", 15);              // half-width katakana: one column
  TtyFrame f;
  composeTtyFrame(text, plane, true, f);
  EXPECT_EQ(f.cells[3][10].glyph, 0x6F22u);
  EXPECT_EQ(f.cells[3][10].pad, 0);
  EXPECT_EQ(f.cells[3][11].glyph, 0u);
  EXPECT_EQ(f.cells[3][12].glyph, 0x2190u);
  EXPECT_EQ(f.cells[3][12].pad, 1);
  EXPECT_EQ(f.cells[3][14].glyph, uint32_t('x'));
  EXPECT_EQ(f.cells[4][0].glyph, 0xFF71u);

  std::string out;
  appendTtyFrame(nullptr, f, out);
  Screen screen;
  screen.feed(out);
  EXPECT_EQ(screen.cells[3][10].glyph, 0x6F22u);
  EXPECT_EQ(screen.cells[3][12].glyph, 0x2190u);
  EXPECT_EQ(screen.cells[3][13].glyph, uint32_t(' '));
  EXPECT_EQ(screen.cells[3][14].glyph, uint32_t('x')) << "the column after the arrow is where it belongs";
}

TEST(TtyRender, UpdatesWriteOnlyWhatChangedAndEndOnTheNewFrame) {
  clearLayers();
  put(0, 0, "ZOTREL", 14);
  for (int x = 0; x < screenWidth; ++x) plane[200][x] = 2;
  put(8, 20, "\x8a\xbf\x8e\x9a", 3);   // 漢字
  TtyFrame a, b;
  composeTtyFrame(text, plane, true, a);
  Screen screen;
  std::string out;
  appendTtyFrame(nullptr, a, out);
  screen.feed(out);
  screen.expectShows(a);

  out.clear();
  appendTtyFrame(&a, a, out);
  EXPECT_TRUE(out.empty()) << "nothing changed, nothing written";

  // one character changes: a short write
  put(0, 3, "X", 14);
  composeTtyFrame(text, plane, true, b);
  out.clear();
  appendTtyFrame(&a, b, out);
  EXPECT_LT(out.size(), 20u) << out;
  screen.feed(out);
  screen.expectShows(b);

  // a double-byte character replaced by two single ones, a byte over half of another, the
  // graphics line moved, the status line shown
  put(8, 20, "ab", 3);
  put(8, 23, "q", 3);
  for (int x = 0; x < screenWidth; ++x) { plane[200][x] = 0; plane[204][x] = 5; }
  composeTtyFrame(text, plane, true, a);
  setTtyStatusLine(a, " D0-7 10000000  RTS 1  DTR 0");
  a.cursorVisible = true;
  a.cursorRow = 24;
  a.cursorColumn = 79;
  out.clear();
  appendTtyFrame(&b, a, out);
  screen.feed(out);
  screen.expectShows(a);
  EXPECT_TRUE(screen.cursorShown);
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(screen.column, 79);
  EXPECT_EQ(screen.cells[25][1].glyph, uint32_t('D'));

  // the status line goes away again
  composeTtyFrame(text, plane, true, b);
  out.clear();
  appendTtyFrame(&a, b, out);
  screen.feed(out);
  screen.expectShows(b);
  EXPECT_EQ(screen.cells[25][1].glyph, uint32_t(' '));
  EXPECT_FALSE(screen.cursorShown);
}

}  // namespace
