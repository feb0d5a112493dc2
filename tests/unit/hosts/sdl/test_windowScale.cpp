// The window's scale in eighths: the largest that fits, a whole factor asked for that does not
// fit taken down to one that does, and nearest neighbour that widens the same columns of
// every glyph.
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "platform/hosts/sdl/windowScale.h"

namespace {
struct Case {
  int asked, width, height;   // the usable area, the title bar's room included
  int eighths;
  bool fits;
};

TEST(WindowScale, ChosenForTheDisplay) {
  const Case cases[] = {
      {scaleFit, 1366, 768, 11, true},   // 880x704: (768 - 32) / 64 = 11.5
      {scaleFit, 1920, 1080, 16, true},  // 1280x1024, a whole factor as it happens
      {scaleFit, 1920, 1200, 18, true},  // 1440x1152
      {scaleFit, 800, 600, 8, true},     // too small for more than 1: never below it
      {scaleFit, 3840, 2160, 33, true},  // (2160 - 32) / 64 = 33.25
      {0, 1366, 768, 8, true},           // the largest whole factor
      {0, 1920, 1200, 16, true},
      {1, 1366, 768, 8, true},
      {2, 1366, 768, 8, false},          // 1280x1024 on a laptop: scale 1, with a warning
      {3, 1920, 1200, 16, false},
      {2, 1920, 1200, 16, true},
      {8, 0, 0, 64, true},               // the display's size unknown: as asked
  };
  for (const Case& c : cases) {
    ScaleChoice choice = chooseWindowScale(c.asked, c.width, c.height);
    EXPECT_EQ(choice.eighths, c.eighths) << c.asked << " on " << c.width << "x" << c.height;
    EXPECT_EQ(choice.askedFits, c.fits) << c.asked << " on " << c.width << "x" << c.height;
    if (c.width > 0 && choice.eighths > scaleEighths) {   // it fits, title bar included
      EXPECT_LE(scaledLength(640, choice.eighths), c.width);
      EXPECT_LE(scaledLength(512, choice.eighths) + decorationRoom, c.height);
    }
  }
  EXPECT_EQ(fittingEighths(1300, 700, true), 10);    // a window resized: 800x640
  EXPECT_EQ(fittingEighths(1300, 700, false), 8);
  EXPECT_EQ(fittingEighths(1300, 1100, false), 16);
}

// Even columns: at every scale each glyph's 8 source columns take k output columns, the n-th
// column of every glyph as wide as the n-th of any other, and each 1 or 2 wide below 2 (no
// column doubled twice, none dropped).
TEST(WindowScale, EveryGlyphWidenedAlike) {
  for (int k = scaleEighths; k <= 64; ++k) {
    const int width = scaledLength(640, k);
    ASSERT_EQ(width * scaleEighths, 640 * k) << k;   // whole pixels for the picture and every glyph
    std::vector<int> columns(640, 0);
    for (int x = 0; x < width; ++x) {
      int source = sourceOfScaled(x, k);
      ASSERT_GE(source, 0);
      ASSERT_LT(source, 640);
      if (x > 0) {
        ASSERT_LE(source - sourceOfScaled(x - 1, k), 1) << "a column skipped at " << k;
      }
      ++columns[source];
    }
    std::set<int> widths;
    for (int c = 0; c < 640; ++c) {
      EXPECT_EQ(columns[c], columns[c % 8]) << "glyph column " << c << " at " << k << " eighths";
      widths.insert(columns[c]);
    }
    EXPECT_LE(*widths.rbegin() - *widths.begin(), 1) << k;   // the widened ones one wider, no more
    int glyph = 0;
    for (int c = 0; c < 8; ++c) glyph += columns[c];
    EXPECT_EQ(glyph, k);
  }
}
}  // namespace
