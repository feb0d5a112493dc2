// Glyph lookup in the table that mkfont generates at build time.
#include "platform/machine/font.h"
#include "platform/support/sjis.h"

extern const uint8_t  fontSingle[256][16];
extern const uint16_t fontDoubleIndex[60 * 188];   // lead 0x81..0x9F, 0xE0..0xFC by trail 0x40..0xFC without 0x7F
extern const uint8_t  fontDouble[][32];            // glyph 0 is blank

namespace {
int doubleSlot(uint8_t lead, uint8_t trail) {
  if (!sjisLeadByte(lead) || !sjisTrailByte(trail)) return -1;
  int l = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  int t = trail < 0x7F ? trail - 0x40 : trail - 0x41;
  return l * 188 + t;
}
}  // namespace

const uint8_t* singleGlyph(uint8_t code) { return fontSingle[code]; }

const uint8_t* doubleGlyph(uint8_t lead, uint8_t trail) {
  int slot = doubleSlot(lead, trail);
  return fontDouble[slot < 0 ? 0 : fontDoubleIndex[slot]];
}

bool hasDoubleGlyph(uint8_t lead, uint8_t trail) {
  int slot = doubleSlot(lead, trail);
  return slot >= 0 && fontDoubleIndex[slot] != 0;
}
