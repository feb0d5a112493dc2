// Nearest neighbour at k/8: output pixel x shows source pixel floor(8x/k). Over one glyph (8
// source columns) that is k output columns in a pattern that depends only on the column's
// place in the glyph, so no glyph looks wider or bolder than another.
#include "platform/hosts/sdl/windowScale.h"
#include <algorithm>

namespace {
constexpr int pictureWidth = 640, pictureHeight = 512;   // the screen and the monitor below it
constexpr int largestEighths = 8 * scaleEighths;
}  // namespace

int fittingEighths(int width, int height, bool fractional) {
  int k = std::min(width * scaleEighths / pictureWidth, height * scaleEighths / pictureHeight);
  if (!fractional) k -= k % scaleEighths;
  return std::clamp(k, scaleEighths, largestEighths);
}

ScaleChoice chooseWindowScale(int asked, int usableWidth, int usableHeight) {
  int height = usableHeight - decorationRoom;
  if (asked == scaleFit) return {fittingEighths(usableWidth, height, true), true};
  int largest = fittingEighths(usableWidth, height, false);
  if (asked < 1) return {largest, true};
  int wanted = asked * scaleEighths;
  if (wanted <= largest || (usableWidth <= 0 && usableHeight <= 0)) return {wanted, true};
  return {largest, false};
}

int scaledLength(int sourceLength, int eighths) { return sourceLength * eighths / scaleEighths; }
