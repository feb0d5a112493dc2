// The picture a person sees: glyphs of the text layer over the graphics plane.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/graphics.h"
#include "platform/machine/font.h"
#include "platform/machine/host.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "tests/support/scratchDir.h"
#include "tests/support/screenSetup.h"

namespace {

// Places characters in the text layer over a known graphics plane, has composeScreen merge both
// into a buffer of 0xRRGGBB pixels, and compares the result with the font's glyph bits. The
// fixture opens graphics mode, blanks the text cells and fills the plane; a test then calls put,
// composes, and checks cell by cell with expectCell. The palette and font tests compare with
// literal values and need no fixture. The last test writes a PNG and reads it back through libpng
// to compare it with the same buffer.
constexpr uint32_t black = 0x000000, blue = 0x0000FF, red = 0xFF0000, green = 0x00FF00,
                   cyan = 0x00FFFF, yellow = 0xFFFF00, white = 0xFFFFFF;

struct Compose : ::testing::Test {
  std::vector<uint32_t> rgb = std::vector<uint32_t>(screenWidth * screenHeight);
  void SetUp() override {
    setHost(&testHost);
    int driver = PC98, mode = PC98C8;
    initgraph(&driver, &mode, "");
    // A fatal failure in SetUp makes googletest skip the test body, so nothing is composed without
    // an open graphics mode.
    ASSERT_EQ(graphresult(), grOk);
    // The text cells live outside the fixture, so characters put there by an earlier test must be
    // blanked.
    for (auto& row : textCells)
      for (auto& cell : row) cell = {' ', normalAttribute};
    // Index 4 is red and 1 is blue. Direct neighbours across or down always differ, so a picture
    // shifted by one pixel fails the comparison.
    for (int y = 0; y < screenHeight; ++y)       // graphics: stripes of red and blue
      for (int x = 0; x < screenWidth; ++x) graphicsPlane[y][x] = (x + y) % 2 ? 4 : 1;
  }
  uint32_t at(int x, int y) const { return rgb[y * screenWidth + x]; }
  uint32_t graphicsAt(int x, int y) const { return (x + y) % 2 ? red : blue; }
  // Columns and rows count from 1 as on the screen: put(80, 25, ...) fills textCells[24][79], the
  // last cell. Nothing checks the range.
  void put(int column, int row, uint8_t code, uint16_t attr) { textCells[row - 1][column - 1] = {code, attr}; }
  // the cell at (column, row) shows 'bits' (rows of 8 pixels) with ink where set, else 'other'
  void expectCell(int column, int row, const uint8_t* bits, int stride, uint32_t ink, bool reverse,
                  const char* what) {
    // The cell's top left pixel: column 80, row 25 gives 632, 384, so its last pixel is 639, 399.
    int x0 = (column - 1) * 8, y0 = (row - 1) * 16;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        // Bit 7 is the leftmost pixel. The stride is 1 for single glyphs and 2 for double ones,
        // whose rows hold a left and a right byte.
        bool set = bits[y * stride] & (0x80 >> x);
        // A reversed cell is opaque: clear bits take the ink and set bits are black. In a normal
        // cell the clear bits let the graphics through.
        uint32_t want = reverse ? (set ? black : ink) : (set ? ink : graphicsAt(x0 + x, y0 + y));
        // ASSERT_EQ returns from this helper only, so a bad cell reports its first wrong pixel and
        // the test goes on to its next cell.
        ASSERT_EQ(at(x0 + x, y0 + y), want) << what << " at pixel " << x << "," << y;
      }
  }
};
}  // namespace

TEST(Palette, DigitalColours) {
  // Bit 0 of the index adds blue, bit 1 green and bit 2 red, so 6 is green plus red, yellow.
  const uint32_t expected[8] = {black, blue, green, cyan, red, 0xFF00FF, yellow, white};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(paletteRgb(c), expected[c]) << c;
  // 15 and 14 give the same colours as 7 and 6: bit 3 changes nothing here.
  EXPECT_EQ(paletteRgb(15), white);
  EXPECT_EQ(paletteRgb(14), yellow);
}

TEST(Font, GlyphsComeFromUnifont) {
  // One byte per row from the top: 0x18 in row 4 sets the two middle pixels, 3 and 4.
  const uint8_t letterA[16] = {0, 0, 0, 0, 0x18, 0x24, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0, 0};
  EXPECT_EQ(std::memcmp(singleGlyph('A'), letterA, 16), 0);
  const uint8_t katakanaA[16] = {0, 0, 0x7F, 0x01, 0x09, 0x0A, 0x0A, 0x08, 0x08, 0x08, 0x08, 0x10, 0x10, 0x20, 0x20, 0};
  EXPECT_EQ(std::memcmp(singleGlyph(0xB1), katakanaA, 16), 0);   // half-width ｱ
  const uint8_t blank[32] = {};
  EXPECT_EQ(std::memcmp(singleGlyph(' '), blank, 16), 0);
  EXPECT_EQ(std::memcmp(singleGlyph(0x81), blank, 16), 0);       // a lead byte alone has no glyph
  // 了 (0x97B9) is drawn in the Japanese style of unifont_jp.hex: its top bar starts at column 2
  const uint8_t* ryo = doubleGlyph(0x97, 0xB9);
  // Bytes 2 and 3 are the left and right half of row 1. 0x3F has its two top bits clear, so the
  // bar starts at column 2.
  EXPECT_EQ(ryo[2], 0x3F);
  EXPECT_EQ(ryo[3], 0xFE);
  EXPECT_TRUE(hasDoubleGlyph(0x8F, 0x49));                         // 終
  EXPECT_FALSE(hasDoubleGlyph(0x81, 0x7F));                        // not a trail byte
  // A pair without a glyph still yields 32 readable zero bytes.
  EXPECT_EQ(std::memcmp(doubleGlyph(0x81, 0x7F), blank, 32), 0);
}

TEST(Font, NarrowDoubleByteGlyphsAreCentred) {
  // ← (0x81A9): Unifont's 8-wide arrow 0x10 0x20 0x7F 0x20 0x10 in rows 6..10, moved 4 columns right
  const uint8_t* arrow = doubleGlyph(0x81, 0xA9);
  const uint8_t narrow[16] = {0, 0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x7F, 0x20, 0x10, 0, 0, 0, 0};
  for (int r = 0; r < 16; ++r) {
    // Four columns to the right split each row over both bytes: 0x7F becomes 0x07 and 0xF0. The
    // cast on the right half drops the bits that integer promotion keeps above bit 7.
    EXPECT_EQ(arrow[2 * r], narrow[r] >> 4) << r;
    EXPECT_EQ(arrow[2 * r + 1], uint8_t(narrow[r] << 4)) << r;
  }
}

TEST_F(Compose, BlankCellsShowTheGraphics) {
  composeScreen(rgb.data(), true);
  // Steps of 7 and 3 are odd, so the samples meet both colours and, over the whole screen, each
  // pixel position within a cell.
  for (int y = 0; y < screenHeight; y += 7)
    for (int x = 0; x < screenWidth; x += 3) ASSERT_EQ(at(x, y), graphicsAt(x, y)) << x << "," << y;
}

TEST_F(Compose, TextCellsShowTheirGlyphInTheirColourOverTheGraphics) {
  put(1, 1, 'A', 2);
  put(80, 25, 0xB1, 3);                 // half-width ｱ
  composeScreen(rgb.data(), true);
  expectCell(1, 1, singleGlyph('A'), 1, green, false, "A");
  expectCell(80, 25, singleGlyph(0xB1), 1, cyan, false, "ｱ");
}

TEST_F(Compose, ReversedCellsAreBlocksWithTheGlyphDark) {
  // 514 is 512 + 2, reverse plus green; 527 is 512 + 15, reverse plus white. The reversed blank
  // has no glyph bits, so it is a solid white block.
  put(5, 3, 'R', 514);
  put(6, 3, ' ', 527);
  composeScreen(rgb.data(), true);
  expectCell(5, 3, singleGlyph('R'), 1, green, true, "R reversed");
  expectCell(6, 3, singleGlyph(' '), 1, white, true, "blank reversed");
}

TEST_F(Compose, BlinkingGlyphsShowHalfTheTime) {
  // 782 is 512 + 256 + 14: reverse, blink and colour 14.
  put(10, 4, 'E', 782);                 // yellow, reversed, blinking
  put(11, 4, 'P', 0x0100 | 3);          // cyan, blinking
  const uint8_t blank[16] = {};
  composeScreen(rgb.data(), true);
  expectCell(10, 4, singleGlyph('E'), 1, yellow, true, "blink shown, reversed");
  expectCell(11, 4, singleGlyph('P'), 1, cyan, false, "blink shown");
  // The hidden phase drops the glyph but not the reversal: the first cell stays a full yellow
  // block, the second shows bare graphics.
  composeScreen(rgb.data(), false);
  expectCell(10, 4, blank, 1, yellow, true, "blink hidden, reversed");
  expectCell(11, 4, blank, 1, cyan, false, "blink hidden");
}

TEST_F(Compose, DoubleByteCharactersSpanTwoCells) {
  put(72, 25, 0x8F, 527);               // 終 in a reversed white block
  put(73, 25, 0x49, 527);
  put(63, 25, 0x81, 3);                 // ← in cyan
  put(64, 25, 0xA9, 3);
  composeScreen(rgb.data(), true);
  // Left and right bytes alternate, so the left cell reads from the start of the glyph and the
  // right cell from one byte later, both with stride 2.
  const uint8_t* end = doubleGlyph(0x8F, 0x49);
  expectCell(72, 25, end, 2, white, true, "終 left half");
  expectCell(73, 25, end + 1, 2, white, true, "終 right half");
  const uint8_t* arrow = doubleGlyph(0x81, 0xA9);
  expectCell(63, 25, arrow, 2, cyan, false, "← left half");
  expectCell(64, 25, arrow + 1, 2, cyan, false, "← right half");
}

TEST_F(Compose, ClosedGraphicsShowBlack) {
  put(1, 1, 'A', 7);
  // Text outlives the graphics. Single pixels are checked because expectCell would expect red and
  // blue behind the glyph.
  closegraph();
  composeScreen(rgb.data(), true);
  EXPECT_EQ(at(0, 0), black);
  EXPECT_EQ(at(300, 300), black);
  EXPECT_EQ(at(3, 4), white);           // the top of the A
}

TEST_F(Compose, PngHoldsTheComposedPicture) {
  put(2, 2, 'Z', 6);
  put(3, 2, 'R', 0x0100 | 515);         // blinking: dumps show it in its shown phase
  std::string path = scratchDir() + "/compose.png";
  ASSERT_TRUE(writeScreenPng(path.c_str()));
  composeScreen(rgb.data(), true);

  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  ASSERT_EQ(png_get_image_width(png, info), 640u);
  ASSERT_EQ(png_get_image_height(png, info), 400u);
  // Three samples a pixel without alpha, which the row buffer's size and the 3 * x offsets rely
  // on.
  ASSERT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
  std::vector<png_byte> row(640 * 3);
  // Differences are counted and judged after the cleanup, so a wrong picture still gets its file
  // closed and removed.
  int differing = 0;
  for (int y = 0; y < 400; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < 640; ++x) {
      uint32_t p = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
      differing += p != at(x, y);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  std::remove(path.c_str());
  EXPECT_EQ(differing, 0);
}
