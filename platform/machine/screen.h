// The 640x400 graphics plane and the picture a person sees (text composed over graphics).
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/machine/textscreen.h"

constexpr int screenWidth  = 640;
constexpr int screenHeight = 400;

extern uint8_t graphicsPlane[screenHeight][screenWidth];  // colour 0..7 per pixel

// The screen as it stood at one moment, copied off (about 270 KB): composed later, anywhere.
struct ScreenPicture {
  bool     graphicsShown = false;
  uint8_t  plane[screenHeight][screenWidth];
  TextCell cells[textRows][textColumns];
};

bool graphicsOpen();                                 // between initgraph and closegraph
uint32_t paletteRgb(int colour);                     // 0..7 -> 0xRRGGBB, pure digital colours
void composeScreen(uint32_t* rgb, bool blinkOn);     // 640x400 pixels, 0xRRGGBB, row-major (main flow)
void takePicture(ScreenPicture& picture);            // main flow: the screen copied, nothing composed
void composePicture(const ScreenPicture& picture, uint32_t* rgb, bool blinkOn);  // any thread
bool blinkPhase();                                   // true while blinking text shows (about 1 Hz)
bool writeScreenPng(const char* path);               // the composed picture as PNG (a dump: replaces the file)
bool writeScreenPngTo(std::FILE* file);              // the same into an open file, flushed, not closed
bool writePicturePngTo(std::FILE* file, const ScreenPicture& picture);  // a taken picture, the same way; any thread
bool writeRgbPng(const char* path, const uint32_t* rgb, int width, int height);  // 0xRRGGBB pixels, row-major
bool writeRgbPngTo(std::FILE* file, const uint32_t* rgb, int width, int height); // into an open file, flushed, not closed
