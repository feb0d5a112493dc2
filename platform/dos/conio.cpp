// The console: a window over the 80x25 cells, a cursor, the current attribute.
// Text comes in as UTF-8 and is stored as CP932 bytes, a double-byte character in two cells.
#include "platform/dos/conio.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/machine/textscreen.h"
#include "platform/support/sjis.h"
#include "platform/support/vformat.h"

namespace {

int winLeft = 1, winTop = 1, winRight = textColumns, winBottom = textRows;  // absolute, 1-based, inclusive
int cursorX = 1, cursorY = 1;         // absolute; cursorX == winRight + 1: the row is full, wrap before the next character
uint16_t currentAttr = normalAttribute;
bool cursorShown = true;
bool functionKeyLine = true;

TextCell& cell(int x, int y) { return textCells[y - 1][x - 1]; }
bool onScreen(int x, int y) { return x >= 1 && x <= textColumns && y >= 1 && y <= textRows; }

// Overwriting one half of a double-byte character blanks the other half.
void breakCharacterAt(int x, int y) {
  int start = textPairStart(y - 1, x - 1);
  if (start < 0) return;
  int other = start + 1 == x - 1 ? start : start + 1;  // 0-based
  textCells[y - 1][other].code = ' ';
}

void putCell(int x, int y, uint8_t code, uint16_t attr) {
  if (!onScreen(x, y)) return;
  breakCharacterAt(x, y);
  cell(x, y) = {code, attr};
}

void putPair(int x, int y, uint8_t lead, uint8_t trail, uint16_t attr) {
  if (!onScreen(x, y) || !onScreen(x + 1, y)) return;
  breakCharacterAt(x, y);
  breakCharacterAt(x + 1, y);
  cell(x, y) = {lead, attr};
  cell(x + 1, y) = {trail, attr};
}

void blankRow(int y, int from, int to) {
  for (int x = from; x <= to; ++x) putCell(x, y, ' ', normalAttribute);
}

void scrollWindowUp() {
  for (int y = winTop; y < winBottom; ++y)
    for (int x = winLeft; x <= winRight; ++x) cell(x, y) = cell(x, y + 1);
  blankRow(winBottom, winLeft, winRight);
}

bool lineFeed() {  // true when the window scrolled
  if (cursorY < winBottom) {
    ++cursorY;
    return false;
  }
  scrollWindowUp();
  return true;
}

void wrapIfFull(int width) {
  if (cursorX + width - 1 <= winRight) return;
  if (width == 2 && cursorX == winRight) putCell(cursorX, cursorY, ' ', currentAttr);  // no room for both halves
  cursorX = winLeft;
  lineFeed();
}


// CP932 bytes at the cursor
void putBytes(const char* text, size_t length) {
  bool wrote = false;
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = (uint8_t)text[i];
    if (b == '\r') {
      cursorX = winLeft;
    } else if (b == '\n') {
      if (lineFeed()) wrote = true;
    } else if (b < 0x20 || b == 0x7F) {
      continue;      // other control bytes have no effect on this console
    } else if (sjisLeadByte(b) && i + 1 < length && sjisTrailByte((uint8_t)text[i + 1])) {
      if (winRight == winLeft) { ++i; continue; }  // a one-column window has no room for it
      wrapIfFull(2);
      putPair(cursorX, cursorY, b, (uint8_t)text[i + 1], currentAttr);
      cursorX += 2;
      ++i;
      wrote = true;
    } else {
      wrapIfFull(1);
      putCell(cursorX, cursorY, sjisLeadByte(b) ? '?' : b, currentAttr);  // a lead byte without its trail
      ++cursorX;
      wrote = true;
    }
  }
  if (wrote) touchScreen();
}

bool asciiOnly(const char* text, size_t& length) {
  bool ascii = true;
  size_t n = 0;
  for (; text[n]; ++n)
    if ((uint8_t)text[n] >= 0x80) ascii = false;
  length = n;
  return ascii;
}

void write(const char* text) {
  size_t length;
  if (asciiOnly(text, length)) {
    putBytes(text, length);
  } else {
    std::string bytes = utf8ToCp932(std::string_view(text, length));
    putBytes(bytes.data(), bytes.size());
  }
}

}  // namespace

void textmode(int) {
  for (int y = 1; y <= textRows; ++y) blankRow(y, 1, textColumns);
  winLeft = 1, winTop = 1, winRight = textColumns, winBottom = textRows;
  currentAttr = normalAttribute;
  cursorX = 1, cursorY = 1;
  touchScreen();
}

void window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > textColumns || bottom > textRows || left > right || top > bottom) return;
  winLeft = left, winTop = top, winRight = right, winBottom = bottom;
  cursorX = left, cursorY = top;
}

void clrscr() {
  for (int y = winTop; y <= winBottom; ++y) blankRow(y, winLeft, winRight);
  cursorX = winLeft, cursorY = winTop;
  touchScreen();
}

void clreol() {
  blankRow(cursorY, cursorX, winRight);
  touchScreen();
}

void gotoxy(int column, int row) {
  if (column < 1 || row < 1 || column > winRight - winLeft + 1 || row > winBottom - winTop + 1) return;
  cursorX = winLeft + column - 1;
  cursorY = winTop + row - 1;
}

void textattr(int attribute) { currentAttr = (uint16_t)attribute; }

int cputs(const char* text) {
  if (!text) return 0;
  write(text);
  return 0;
}

int cprintf(const char* format, ...) {
  FormatBuffer buffer;
  va_list args;
  va_start(args, format);
  Formatted text = vformat(buffer, format, args);
  va_end(args);
  if (text.length >= 0) write(text.text);
  return text.length;
}

void _setcursortype(int type) {
  cursorShown = type != 0;
  touchScreen();
}

void hideFunctionKeyLine() {
  functionKeyLine = false;
  touchScreen();
}

void showFunctionKeyLine() {
  functionKeyLine = true;
  touchScreen();
}

bool textCursorVisible() { return cursorShown; }
bool functionKeyLineVisible() { return functionKeyLine; }
int textCursorColumn() { return cursorX > winRight ? winRight : cursorX; }
int textCursorRow() { return cursorY; }
