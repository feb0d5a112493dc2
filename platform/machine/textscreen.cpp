// The text layer's cells, its change counter and its dumps.
#include "platform/machine/textscreen.h"

#include <atomic>
#include <cstdio>

#include "platform/support/sjis.h"

TextCell textCells[textRows][textColumns];

namespace {

std::atomic<uint64_t> generation{0};

struct BlankAtStart {                     // power-on: blanks in the normal attribute
  BlankAtStart() {
    for (auto& row : textCells)
      for (auto& cell : row) cell = {' ', normalAttribute};
  }
} blankAtStart;


// a lead byte with a trail byte after it; whether it is a character depends on what is left of it
bool textPairAt(int row, int column) {
  const TextCell* r = textCells[row];
  return column + 1 < textColumns && sjisLeadByte(r[column].code) && sjisTrailByte(r[column + 1].code);
}

}  // namespace

uint64_t screenGeneration() { return generation.load(std::memory_order_relaxed); }
void touchScreen() { generation.fetch_add(1, std::memory_order_relaxed); }

int textPairStart(int row, int column) {
  if (row < 0 || row >= textRows || column < 0 || column >= textColumns) return -1;
  const TextCell* r = textCells[row];
  if ((column == 0 || !sjisLeadByte(r[column - 1].code)) && !sjisLeadByte(r[column].code)) return -1;
  for (int i = 0; i < textColumns;) {
    if (textPairAt(row, i)) {
      if (i == column || i + 1 == column) return i;
      i += 2;
    } else {
      if (i == column) return -1;
      ++i;
    }
  }
  return -1;
}

// A double-byte character's two cells become one character. One that a terminal shows in a
// single column (the arrows, for one) is followed by a blank, so every row keeps 80 columns.
std::string textRowUtf8(int row) {
  std::string out;
  if (row < 1 || row > textRows) return out;
  const TextCell* r = textCells[row - 1];
  for (int c = 0; c < textColumns;) {
    uint8_t b = r[c].code;
    if (textPairAt(row - 1, c)) {
      char pair[2] = {(char)b, (char)r[c + 1].code};
      std::string ch = cp932ToUtf8(std::string_view(pair, 2));
      out += ch;
      if (!eastAsianWide(firstCodePoint(ch))) out += ' ';
      c += 2;
      continue;
    }
    if (b < 0x20 || b == 0x7F) out += ' ';           // control bytes show as blanks
    else if (b < 0x80) out += (char)b;
    else if (b >= 0xA1 && b <= 0xDF) out += cp932ToUtf8(std::string_view((const char*)&b, 1));
    else out += "\xEF\xBF\xBD";                      // half of a character, or no character at all
    ++c;
  }
  return out;
}

bool writeTextDump(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = true;
  for (int row = 1; row <= textRows; ++row) {
    std::string line = textRowUtf8(row);
    line += '\n';
    ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
  }
  return std::fclose(f) == 0 && ok;
}

bool writeAttributeDump(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = true;
  for (int row = 0; row < textRows; ++row)
    for (int c = 0; c < textColumns; ++c)
      ok = ok && std::fprintf(f, c + 1 < textColumns ? "%03x " : "%03x\n", textCells[row][c].attr) > 0;
  return std::fclose(f) == 0 && ok;
}
