// Golden screens: the composed 640x400 picture, pixel for pixel, against PNG fixtures.
// On a difference the test names the first differing pixel and the count, and writes the
// actual picture into the build directory (golden-<name>-actual.png) for a look.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/shell.h"
#include "display/screenFrame.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/screen.h"
#include "tests/support/screenSetup.h"
#include "tests/support/systemReset.h"

namespace {

// Decodes a PNG into one 0x00RRGGBB value per pixel, top row first. False means no file, a libpng
// error or a wrong picture size; go by the result, as an error in a later row leaves rgb part
// filled.
bool readPng(const std::string& path, std::vector<uint32_t>& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to here, so a damaged file ends as a plain false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Palette, grey, 16-bit and alpha pictures are brought to 8-bit RGB. The requests must come
  // before png_read_update_info, which works them into the row size tested below.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  bool ok = png_get_image_width(png, info) == screenWidth && png_get_image_height(png, info) == screenHeight &&
            png_get_rowbytes(png, info) == screenWidth * 3;
  if (ok) {
    std::vector<png_byte> row(screenWidth * 3);
    rgb.assign(screenWidth * screenHeight, 0);
    for (int y = 0; y < screenHeight; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (int x = 0; x < screenWidth; ++x)
        rgb[y * screenWidth + x] = uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

void expectGolden(const char* name) {
  std::vector<uint32_t> actual(screenWidth * screenHeight), expected;
  composeScreen(actual.data(), true);
  std::string fixture = std::string(ZOTREL_FIXTURES) + "/golden/" + name + ".png";
  std::string dump = std::string(ZOTREL_BINARY_DIR) + "/golden-" + name + "-actual.png";
  // FAIL returns from this function, so the loops below never index an empty expected picture.
  if (!readPng(fixture, expected)) {
    writeScreenPng(dump.c_str());
    FAIL() << "cannot read " << fixture << "; the actual picture is in " << dump;
  }
  int count = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x)
      if (actual[y * screenWidth + x] != expected[y * screenWidth + x]) {
        // The scan runs row by row, so this keeps the topmost differing pixel, and the leftmost
        // one in that row.
        if (count++ == 0) { firstX = x; firstY = y; }
      }
  if (count != 0) {
    writeScreenPng(dump.c_str());
    char detail[160];
    // A text cell is 8 by 16 pixels and counted from 1: x=635 y=180 is column 80, row 12.
    std::snprintf(detail, sizeof detail, "first at x=%d y=%d (text column %d row %d): %06X, expected %06X",
                  firstX, firstY, firstX / 8 + 1, firstY / 16 + 1, actual[firstY * screenWidth + firstX],
                  expected[firstY * screenWidth + firstX]);
    ADD_FAILURE() << name << ": " << count << " pixels differ, " << detail << "; actual picture in " << dump;
  } else {
    // A pass removes the picture an earlier failing run may have left.
    std::remove(dump.c_str());
  }
}

struct Golden : SystemTest {
  void SetUp() override {
    SystemTest::SetUp();
    openTestScreen();
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(graphresult(), grOk);
  }
};
}  // namespace

TEST_F(Golden, StartTable) {
  drawScreen();
  expectGolden("start");
}

TEST_F(Golden, StartTableInTimerMode) {
  timerMode = 1;
  timerPeriodMs = 10.0L;
  drawScreen();
  expectGolden("start-timer");
}

TEST_F(Golden, MarksAndChannelsOfDifferentLength) {
  // ch1: delay 3, phases 5 3 10 2 6, a mark; ch2: delay 0, phases 2 4 1, a mark, a later mark
  const int16_t ch1[] = {3, 4, 2, 9, 1, 5};
  // Entry 0 holds the delay itself, later entries the phase less one: 4 stands for a phase of 5.
  for (int e = 0; e < 6; ++e) PatternTable[e][0].store(ch1[e]);
  // The complement of a held value is negative, which makes the entry a mark: ~7 is -8.
  PatternTable[6][0].store(~int16_t(7));
  const int16_t ch2[] = {0, 1, 3, 0};
  for (int e = 0; e < 4; ++e) PatternTable[e][1].store(ch2[e]);
  PatternTable[4][1].store(~int16_t(0));
  PatternTable[10][1].store(~int16_t(0));
  clockMultiplier.store(2);
  // Channel 2 starts at cell 140, so this is its entry 2.
  cursorCell = 140 + 2;
  drawScreen();
  expectGolden("marks");
}
