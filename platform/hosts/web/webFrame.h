// The picture a page is sent: the parts that changed since what that page last got, as
// rectangles of palette indices, deflated. The page puts them on its canvas as they are, so that
// its picture is the program's pixel for pixel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int webTile = 16;   // pixels: the changes are looked for tile by tile

// The message: 'F', flags, then zlib's deflate of: u8 mode (1 indices, 2 RGB), u16 palette size,
// palette (R G B each), u16 rectangles, each u16 x y w h, then their pixels row by row
// (one index, or R G B), all little-endian.
constexpr uint8_t frameScreenChanged = 1;   // flags: the screen itself changed (not only the monitor, nor a blink)
constexpr uint8_t frameTableChanged = 2;    // flags: the table or the multiplier changed since the page's last picture

// now: width x height pixels 0xRRGGBB; sent: what the page has (empty: nothing yet), made equal
// to now. False, and nothing in out, when nothing changed.
bool encodeFrame(const uint32_t* now, int width, int height, std::vector<uint32_t>& sent, uint8_t flags, std::string& out);
bool decodeFrame(const std::string& message, int width, int height, std::vector<uint32_t>& picture);   // tests: the page's side
