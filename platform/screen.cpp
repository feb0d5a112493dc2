// Placeholder until the graphics plane and composition land.
#include "platform/screen.h"
uint8_t graphicsPlane[screenHeight][screenWidth];
bool graphicsOpen() { return false; }
// Only the low three bits count, so 9 gives the same blue as 1.
uint32_t paletteRgb(int colour) {
  colour &= 7;
  return (colour & 4 ? 0x00FF00u : 0) | (colour & 2 ? 0xFF0000u : 0) | (colour & 1 ? 0x0000FFu : 0);
}
// Blacks out all screenWidth * screenHeight pixels, which rgb must have room for.
void composeScreen(uint32_t* rgb, bool) { for (int i = 0; i < screenWidth * screenHeight; ++i) rgb[i] = 0; }
bool blinkPhase() { return true; }
bool writeScreenPng(const char*) { return false; }
