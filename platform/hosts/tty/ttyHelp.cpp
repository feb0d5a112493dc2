// The overlay of the keys: ttyHelp.h. White on blue, the help line below as the screen has it.
#include "platform/hosts/tty/ttyHelp.h"
#include <cstring>

namespace {
constexpr uint8_t white = 7, blue = 4;

const char* const keyLines[] = {
    " ZOTREL keys                                        any key closes this (F1) ",
    " [ ]       clock multiplier up / down    Return    REPT mark, cycle restarts",
    " PgUp      phase longer (ROLL UP)        PgDn      phase shorter (ROLL DOWN)",
    " arrows    move the cursor               Ins Del   insert / delete a phase",
    " 0-9       type a value (data=)          Esc BS    abandon it / last digit",
    " F10       save ZOTREL.DAT and quit      S-F10     quit without saving",
    " Shift x10, Ctrl or Alt x100             F12 COPY (hard copy)   F11 STOP",
    nullptr,
};

void writeRow(TtyCell (&row)[textColumns], const char* text, bool title) {
  size_t length = std::strlen(text);
  for (int c = 0; c < textColumns; ++c) {
    char ch = size_t(c) < length ? text[c] : ' ';
    row[c] = title ? TtyCell{uint32_t(uint8_t(ch)), blue, white, 0} : TtyCell{uint32_t(uint8_t(ch)), white, blue, 0};
  }
}
}  // namespace

const char* const* ttyHelpKeyLines() { return keyLines; }

void overlayTtyHelp(TtyFrame& frame) {
  int shown = frame.rows < textRows ? frame.rows : textRows;   // the rows of the screen on the terminal
  int top = shown - ttyHelpRows;
  if (top < 0) return;
  for (int i = 0; keyLines[i]; ++i) writeRow(frame.cells[top + i], keyLines[i], i == 0);
  if (shown < textRows)   // the help line itself is not on the terminal: it goes below the keys
    for (int c = 0; c < textColumns; ++c) frame.cells[shown - 1][c] = frame.cells[textRows - 1][c];
  frame.cursorVisible = false;
}
