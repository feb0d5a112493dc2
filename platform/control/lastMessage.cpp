/*
 * Copies the text layer's non-blank rows to standard output, top down, unless dropLastMessage ran
 * first or the layer holds only spaces and zero codes.
 */
#include "platform/control/lastMessage.h"

#include <cstdio>
#include <string>
#include "platform/dos/dos.h"
#include "platform/machine/textscreen.h"

namespace {
// Nothing here clears it: one drop silences every later print.
bool dropped = false;

bool textLayerBlank() {
  for (int r = 0; r < textRows; ++r)
    for (int c = 0; c < textColumns; ++c)
      if (textCells[r][c].code != ' ' && textCells[r][c].code != 0) return false;
  return true;
}
}  // namespace

void dropLastMessage() { dropped = true; }

void printLastMessage() {
  if (dropped || textLayerBlank()) return;
  for (int row = 1; row <= textRows; ++row) {
    std::string line = textRowUtf8(row);
    size_t end = line.find_last_not_of(' ');
    // Blank rows are left out, so gaps between lines close up.
    if (end == std::string::npos) continue;
    // Last non-space at index 4: 5 bytes stay.
    line.resize(end + 1);
    dos::puts(line.c_str());
  }
  std::fflush(stdout);
}
