// Rectangles and text in the console's 8x16 glyphs, drawn into XRGB pixels for the line monitor.
#pragma once
#include <cstdint>

constexpr int monitorCharWidth = 8;  // one single-byte glyph

struct PixelBuffer {                 // XRGB8888 pixels the monitor draws into
  uint32_t* pixels;
  int       width, height;           // in pixels
  int       stride;                  // pixels per row
};

void fillRect(PixelBuffer& buf, int x, int y, int w, int h, uint32_t rgb);   // clipped
int  drawText(PixelBuffer& buf, int x, int y, const char* text, uint32_t rgb,
              int firstRow = 0, int rows = 16);  // glyph rows firstRow.. at y; returns the x after it
