// Monitor text: ASCII through the console's single-byte glyphs, anything else as '?'.
#include "platform/hosts/sdl/monitorText.h"
#include "platform/machine/font.h"

// Clipping only moves the edges inward, so a rectangle wholly outside ends up with an empty range
// and draws nothing.
void fillRect(PixelBuffer& buf, int x, int y, int w, int h, uint32_t rgb) {
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > buf.width ? buf.width : x + w, y1 = y + h > buf.height ? buf.height : y + h;
  for (int row = y0; row < y1; ++row) {
    uint32_t* out = buf.pixels + row * buf.stride;
    for (int col = x0; col < x1; ++col) out[col] = rgb;
  }
}

// Only set bits are drawn, so the background stays. x advances for clipped characters too, and the
// returned position doesn't depend on what was visible.
int drawText(PixelBuffer& buf, int x, int y, const char* text, uint32_t rgb, int firstRow, int rows) {
  for (; *text; ++text, x += monitorCharWidth) {
    uint8_t c = uint8_t(*text);
    // The test is per byte, so a UTF-8 character of three bytes shows as three question marks.
    const uint8_t* glyph = singleGlyph(c >= 0x20 && c < 0x7F ? c : '?');
    for (int r = 0; r < rows && firstRow + r < glyphHeight; ++r) {
      uint8_t bits = glyph[firstRow + r];
      if (!bits || y + r < 0 || y + r >= buf.height) continue;
      uint32_t* out = buf.pixels + (y + r) * buf.stride;
      // The top bit is the leftmost pixel.
      for (int col = 0; col < 8; ++col)
        if (bits & (0x80 >> col) && x + col >= 0 && x + col < buf.width) out[x + col] = rgb;
    }
  }
  return x;
}
