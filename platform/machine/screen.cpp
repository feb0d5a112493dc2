// The picture a person sees: the text layer composed over the graphics plane.
// Window, tty braille, PNG dumps and hard copies all take it from composeScreen.
#include "platform/machine/screen.h"

#include <png.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <vector>

#include "platform/machine/font.h"
#include "platform/machine/textscreen.h"
#include "platform/support/sjis.h"

uint8_t graphicsPlane[screenHeight][screenWidth];

uint32_t paletteRgb(int colour) {   // bit 0 blue, bit 1 green, bit 2 red: 0 black .. 7 white
  colour &= 7;
  return (colour & 4 ? 0xFF0000u : 0) | (colour & 2 ? 0x00FF00u : 0) | (colour & 1 ? 0x0000FFu : 0);
}

namespace {
void composeFrom(bool graphicsShown, const uint8_t (*planeRows)[screenWidth], const TextCell (*text)[textColumns],
                 uint32_t* rgb, bool blinkOn) {
  uint32_t palette[8];
  for (int c = 0; c < 8; ++c) palette[c] = paletteRgb(c);
  // the graphics first (closed graphics show as black), then each cell's glyph or block over them
  if (graphicsShown) {
    const uint8_t* plane = &planeRows[0][0];
    for (int i = 0; i < screenWidth * screenHeight; ++i) rgb[i] = palette[plane[i] & 7];
  } else {
    for (int i = 0; i < screenWidth * screenHeight; ++i) rgb[i] = 0;
  }
  for (int row = 0; row < textRows; ++row) {
    for (int col = 0; col < textColumns;) {
      const TextCell& cell = text[row][col];
      const bool wide = sjisLeadByte(cell.code) && col + 1 < textColumns;
      const uint8_t* glyph = wide ? doubleGlyph(cell.code, text[row][col + 1].code)
                                  : singleGlyph(cell.code);
      const int cells = wide ? 2 : 1;
      for (int half = 0; half < cells; ++half) {   // each half in its own cell's attribute
        const uint16_t attr = text[row][col + half].attr;
        const bool glyphShown = !(attr & attrBlink) || blinkOn;
        const bool reverse = attr & attrReverse;
        const uint32_t ink = palette[attr & 7];
        uint32_t* out = rgb + row * glyphHeight * screenWidth + (col + half) * 8;
        for (int y = 0; y < glyphHeight; ++y, out += screenWidth) {
          const uint8_t bits = glyphShown ? (wide ? glyph[2 * y + half] : glyph[y]) : 0;
          if (reverse) {                   // a block of the colour, the glyph dark
            for (int i = 0; i < 8; ++i) out[i] = (bits & (0x80 >> i)) ? 0 : ink;
          } else if (bits) {               // the glyph in its colour over the graphics
            for (int i = 0; i < 8; ++i)
              if (bits & (0x80 >> i)) out[i] = ink;
          }
        }
      }
      col += cells;
    }
  }
}
}  // namespace

void composePicture(const ScreenPicture& picture, uint32_t* rgb, bool blinkOn) {
  composeFrom(picture.graphicsShown, picture.plane, picture.cells, rgb, blinkOn);
}

void takePicture(ScreenPicture& picture) {
  picture.graphicsShown = graphicsOpen();
  std::memcpy(picture.plane, graphicsPlane, sizeof picture.plane);
  std::memcpy(picture.cells, textCells, sizeof picture.cells);
}

void composeScreen(uint32_t* rgb, bool blinkOn) { composeFrom(graphicsOpen(), graphicsPlane, textCells, rgb, blinkOn); }

bool blinkPhase() {   // on for 500 ms, off for 500 ms
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return (ms / 500) % 2 == 0;
}

// libpng's own handlers print on standard error, which in the terminal is the screen: the
// caller says what failed, with the system's reason
namespace {
[[noreturn]] void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarned(png_structp, png_const_charp) {}
}  // namespace

bool writeRgbPngTo(std::FILE* file, const uint32_t* rgb, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_byte> rowBytes(size_t(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = rgb[size_t(y) * size_t(width) + size_t(x)];
      rowBytes[3 * size_t(x)] = static_cast<png_byte>(p >> 16);
      rowBytes[3 * size_t(x) + 1] = static_cast<png_byte>(p >> 8);
      rowBytes[3 * size_t(x) + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, rowBytes.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fflush(file) == 0 && !std::ferror(file);
}

bool writeRgbPng(const char* path, const uint32_t* rgb, int width, int height) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = writeRgbPngTo(file, rgb, width, height);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::remove(path);
  return ok;
}

// Dumps and hard copies show blinking text in its shown phase, so that they are repeatable.
bool writeScreenPng(const char* path) {
  std::vector<uint32_t> rgb(screenWidth * screenHeight);
  composeScreen(rgb.data(), true);
  return writeRgbPng(path, rgb.data(), screenWidth, screenHeight);
}

bool writeScreenPngTo(std::FILE* file) {
  std::vector<uint32_t> rgb(screenWidth * screenHeight);
  composeScreen(rgb.data(), true);
  return writeRgbPngTo(file, rgb.data(), screenWidth, screenHeight);
}

bool writePicturePngTo(std::FILE* file, const ScreenPicture& picture) {
  std::vector<uint32_t> rgb(screenWidth * screenHeight);
  composePicture(picture, rgb.data(), true);
  return writeRgbPngTo(file, rgb.data(), screenWidth, screenHeight);
}
