// The terminal picture: the text layer in colour, the graphics below blank cells in braille,
// and the escape sequences that bring the terminal from one picture to the next.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"

constexpr int ttyFrameRows = textRows + 1;   // the text layer and a status line below it

struct TtyCell {                 // one terminal column
  uint32_t glyph;                // code point shown; 0 = second column of the glyph to its left
  uint8_t  fg, bg;               // terminal colours 0..7 (1 red, 2 green, 4 blue)
  uint8_t  pad;                  // 1: a double-byte glyph the terminal shows one column wide
  bool operator==(const TtyCell&) const = default;
};

struct TtyFrame {                // what the terminal shows
  int     rows = textRows;       // 24 (no help line), 25, or 26 with the status line
  TtyCell cells[ttyFrameRows][textColumns];   // row 26 unused: the status line is status
  std::string status;            // row 26, plain ASCII in white, as wide as the terminal allows
  bool    cursorVisible = false; // the text cursor, at cursorRow, cursorColumn (0-based)
  int     cursorRow = 0, cursorColumn = 0;
};

enum class TtyGlyphs {           // what the graphics below blank cells are drawn with
  braille,                       // 2x4 dots a cell: xterm, tmux, screen and most others
  blocks,                        // half and full blocks (the Linux console's font has them, braille not)
  ascii,                         // _ ~ | # for terminals with no more than ASCII
};

using TextLayer     = TextCell[textRows][textColumns];
using GraphicsLayer = uint8_t[screenHeight][screenWidth];

uint8_t  ttyTextColour(uint16_t attr);        // attribute bits 0-2 -> terminal colour
uint8_t  ttyGraphicsColour(uint8_t colour);   // graphics colour 0..7 -> terminal colour
bool     ttyWideGlyph(uint32_t codePoint);    // East Asian wide: two columns in every terminal
uint32_t ttyDoubleByteGlyph(uint8_t lead, uint8_t trail);  // CP932 pair -> code point ('?' if none)

TtyGlyphs ttyGlyphsFor(const char* term);     // by TERM: linux -> blocks, vt100..vt220 -> ascii, else braille
void composeTtyFrame(const TextLayer& text, const GraphicsLayer& plane, bool blinkOn, TtyFrame& frame,
                     TtyGlyphs glyphs = TtyGlyphs::braille);
std::vector<std::string> ttyWrapWords(const std::string& text, int columns, int rows);  // at most rows lines
void setTtyStatusLine(TtyFrame& frame, const std::string& ascii);  // row 26: plain text, white, cleared to the right
void appendTtyFrame(const TtyFrame* before, const TtyFrame& now, std::string& out); // before null: everything
void appendUtf8(uint32_t codePoint, std::string& out);
