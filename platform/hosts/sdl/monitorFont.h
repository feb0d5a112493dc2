// A small 5x7 font for the line monitor's figures (printable ASCII), drawn into XRGB pixels.
#pragma once
#include <cstdint>

constexpr int monitorCharWidth  = 6;   // 5 columns and a gap
constexpr int monitorCharHeight = 9;   // 7 rows and a gap

struct PixelBuffer {                   // XRGB8888 pixels the monitor draws into
  uint32_t* pixels;
  int       width, height;             // in pixels
  int       stride;                    // pixels per row
};

void fillRect(PixelBuffer& buf, int x, int y, int w, int h, uint32_t rgb);          // clipped
int  drawText(PixelBuffer& buf, int x, int y, const char* text, uint32_t rgb);       // returns the x after it
