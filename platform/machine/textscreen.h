// The text layer as hosts and dumps see it.
#pragma once
#include <cstdint>
#include <string>

constexpr int textColumns = 80;
constexpr int textRows    = 25;

struct TextCell {            // one cell of the text layer
  uint8_t  code;             // one byte of CP932 text (a double-byte character spans two cells)
  uint16_t attr;             // bits 0-2 colour, bit 8 blink, bit 9 reverse
};

extern TextCell textCells[textRows][textColumns];  // row-major, [0][0] is column 1 row 1

constexpr uint16_t normalAttribute = 0x0007;       // plain white, not reversed: graphics show through blanks
constexpr uint16_t attrBlink   = 0x0100;
constexpr uint16_t attrReverse = 0x0200;

bool textCursorVisible();            // _setcursortype state
bool functionKeyLineVisible();       // hide/showFunctionKeyLine state
int  textCursorColumn();             // 1-based, absolute
int  textCursorRow();                // 1-based, absolute

uint64_t screenGeneration();         // counts every write to the text or graphics layer
void     touchScreen();              // a write happened (console and graphics call it)

int  textPairStart(int row, int column);   // 0-based cell: first cell of the double-byte character on it, or -1

std::string textRowUtf8(int row);    // row 1..25 as UTF-8, 80 columns, nothing trimmed
bool writeTextDump(const char* path);      // 25 lines of 80 columns, UTF-8
bool writeAttributeDump(const char* path); // 25 lines of 80 three-digit hex attributes, blank-separated
