// The console's glyphs: 8x16 for single-byte codes, 16x16 for double-byte CP932 codes.
// A row is one byte (8 wide) or two bytes (16 wide), the leftmost pixel in bit 7.
#pragma once
#include <cstdint>

constexpr int glyphHeight = 16;

const uint8_t* singleGlyph(uint8_t code);                 // 16 bytes; blank for codes with no glyph
const uint8_t* doubleGlyph(uint8_t lead, uint8_t trail);  // 32 bytes; blank for codes with no glyph
bool           hasDoubleGlyph(uint8_t lead, uint8_t trail); // the code maps to a character with a glyph
