// Composition for the terminal. A cell of the text layer is 8x16 pixels of the graphics plane;
// a blank cell shows those pixels as 2x4 braille dots, one dot per 4x4 block.
#include "platform/hosts/tty/ttyRender.h"
#include <unordered_map>
#include "platform/support/sjis.h"

namespace {

constexpr int cellWidth = screenWidth / textColumns;   // 8
constexpr int cellHeight = screenHeight / textRows;    // 16
constexpr uint32_t brailleBase = 0x2800;
constexpr uint8_t black = 0, white = 7;

// braille dot bits by (column, row) of the 2x4 dot grid
constexpr uint8_t dotBit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

uint32_t singleByteGlyph(uint8_t code) {
  if (code >= 0x20 && code <= 0x7E) return code;
  if (code >= 0xA1 && code <= 0xDF) return 0xFF61 + (code - 0xA1);   // half-width katakana
  if (code < 0x20 || code == 0x7F) return ' ';                        // control bytes
  return 0xFFFD;                                                       // half of a character, or none
}


// the dots of a cell in blocks: a half where only one half is lit, else a full block
uint32_t blockGlyph(uint8_t bits, TtyGlyphs glyphs) {
  constexpr uint8_t upper = 0x01 | 0x02 | 0x08 | 0x10, lower = 0x04 | 0x40 | 0x20 | 0x80;
  constexpr uint8_t left = 0x01 | 0x02 | 0x04 | 0x40, right = 0x08 | 0x10 | 0x20 | 0x80;
  bool ascii = glyphs == TtyGlyphs::ascii;
  if (!(bits & lower)) return ascii ? '~' : 0x2580;   // upper half block
  if (!(bits & upper)) return ascii ? '_' : 0x2584;   // lower half block
  if (!(bits & right)) return ascii ? '|' : 0x258C;   // left half block
  if (!(bits & left)) return ascii ? '|' : 0x2590;    // right half block
  return ascii ? '#' : 0x2588;                        // full block
}

void graphicsCell(const GraphicsLayer& plane, int row, int column, TtyCell& cell, TtyGlyphs glyphs) {
  int count[8] = {0};
  uint8_t bits = 0;
  int fullBlocks = 0;
  for (int dy = 0; dy < 4; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      int lit = 0;
      for (int y = 0; y < 4; ++y) {
        const uint8_t* p = &plane[row * cellHeight + dy * 4 + y][column * cellWidth + dx * 4];
        for (int x = 0; x < 4; ++x) {
          int colour = p[x] & 7;
          if (colour) { ++lit; ++count[colour]; }
        }
      }
      if (lit) bits |= dotBit[dx][dy];
      if (lit >= 8) ++fullBlocks;   //at least half of the block lit counts as filled
    }
  }
  if (!bits) {
    cell = {' ', white, black, 0};
    return;
  }
  int best = 1;
  for (int c = 2; c < 8; ++c)
    if (count[c] > count[best]) best = c;
  uint8_t colour = ttyGraphicsColour(uint8_t(best));
  if (fullBlocks == 8) cell = {' ', colour, colour, 0};   //a full block: a blank in that colour
  else if (glyphs == TtyGlyphs::braille) cell = {brailleBase + bits, colour, black, 0};
  else cell = {blockGlyph(bits, glyphs), colour, black, 0};
}

}  // namespace

uint8_t ttyTextColour(uint16_t attr) {
  int c = attr & 7;   // bit 0 blue, bit 1 green, bit 2 red
  return uint8_t((c & 4 ? 1 : 0) | (c & 2 ? 2 : 0) | (c & 1 ? 4 : 0));
}

uint8_t ttyGraphicsColour(uint8_t colour) {
  uint32_t rgb = paletteRgb(colour & 7);
  return uint8_t((rgb & 0xFF0000 ? 1 : 0) | (rgb & 0x00FF00 ? 2 : 0) | (rgb & 0x0000FF ? 4 : 0));
}

bool ttyWideGlyph(uint32_t u) { return eastAsianWide(char32_t(u)); }

uint32_t ttyDoubleByteGlyph(uint8_t lead, uint8_t trail) {
  static std::unordered_map<uint16_t, uint32_t> cache;   //main flow only
  uint16_t key = uint16_t(lead << 8 | trail);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  char bytes[2] = {char(lead), char(trail)};
  uint32_t u = uint32_t(firstCodePoint(cp932ToUtf8(std::string_view(bytes, 2))));
  if (u < 0x20 || u == 0xFFFD || (u >= 0x7F && u < 0xA0)) u = '?';
  cache.emplace(key, u);
  return u;
}

TtyGlyphs ttyGlyphsFor(const char* term) {
  std::string t = term ? term : "";
  if (t == "linux" || t.rfind("linux-", 0) == 0) return TtyGlyphs::blocks;
  for (const char* plain : {"vt100", "vt102", "vt220", "ansi"})
    if (t == plain || t.rfind(std::string(plain) + "-", 0) == 0) return TtyGlyphs::ascii;
  return TtyGlyphs::braille;
}

std::vector<std::string> ttyWrapWords(const std::string& text, int columns, int rows) {
  std::vector<std::string> lines;
  if (columns < 1) return lines;
  size_t at = 0;
  while (at < text.size() && int(lines.size()) < rows) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size()) break;
    size_t room = size_t(columns), end = at + room;
    if (end >= text.size()) {
      lines.push_back(text.substr(at));
      break;
    }
    size_t blank = text.rfind(' ', end);   // the last blank that leaves the line within room
    size_t cut = blank != std::string::npos && blank > at ? blank : end;   // one word longer than a line is cut
    lines.push_back(text.substr(at, cut - at));
    at = cut;
  }
  return lines;
}

void composeTtyFrame(const TextLayer& text, const GraphicsLayer& plane, bool blinkOn, TtyFrame& frame,
                     TtyGlyphs glyphs) {
  frame.rows = textRows;
  for (int r = 0; r < textRows; ++r) {
    for (int c = 0; c < textColumns;) {
      const TextCell& t = text[r][c];
      bool pair = c + 1 < textColumns && sjisLeadByte(t.code) && sjisTrailByte(text[r][c + 1].code);
      int width = pair ? 2 : 1;
      bool reverse = t.attr & attrReverse;
      bool hidden = (t.attr & attrBlink) && !blinkOn;
      bool blank = !pair && (t.code == 0x20 || t.code == 0);
      if (!reverse && (blank || hidden)) {
        for (int i = 0; i < width; ++i) graphicsCell(plane, r, c + i, frame.cells[r][c + i], glyphs);
        c += width;
        continue;
      }
      uint8_t colour = ttyTextColour(t.attr);
      uint8_t fg = reverse ? black : colour, bg = reverse ? colour : black;
      if (!pair) {
        frame.cells[r][c] = {hidden ? uint32_t(' ') : singleByteGlyph(t.code), fg, bg, 0};
        ++c;
        continue;
      }
      uint32_t glyph = hidden ? ' ' : ttyDoubleByteGlyph(t.code, text[r][c + 1].code);
      if (hidden) {
        frame.cells[r][c] = {' ', fg, bg, 0};
        frame.cells[r][c + 1] = {' ', fg, bg, 0};
      } else {
        frame.cells[r][c] = {glyph, fg, bg, uint8_t(ttyWideGlyph(glyph) ? 0 : 1)};
        frame.cells[r][c + 1] = {0, fg, bg, 0};
      }
      c += 2;
    }
  }
  frame.cursorVisible = false;
}

void setTtyStatusLine(TtyFrame& frame, const std::string& ascii) {
  frame.rows = ttyFrameRows;
  frame.status = ascii;
  for (char& ch : frame.status)
    if (ch < 0x20 || ch > 0x7E) ch = ' ';
}

void appendUtf8(uint32_t u, std::string& out) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

namespace {

struct Writer {
  std::string& out;
  int row = -1, column = -1;     // where the terminal's cursor is; -1 unknown
  int fg = -1, bg = -1;          // the colours set last; -1 unknown

  void moveTo(int r, int c) {
    if (r == row && c == column) return;
    out += "\x1b[" + std::to_string(r + 1) + ';' + std::to_string(c + 1) + 'H';
    row = r;
    column = c;
  }
  void colours(int f, int b) {
    if (f == fg && b == bg) return;
    out += "\x1b[";
    out += std::to_string(f ? 90 + f : 30);   //the bright set: pure colours, white not grey
    out += ';';
    out += std::to_string(b ? 100 + b : 40);
    out += 'm';
    fg = f;
    bg = b;
  }
  void glyph(const TtyCell& cell, int r, int c, int width) {
    if (cell.pad) {                       // blank first, then the glyph over it: aligned whether
      moveTo(r, c + 1);                   // the terminal shows it one column wide or two
      colours(cell.fg, cell.bg);
      out += ' ';
      column = -1;
    }
    moveTo(r, c);
    colours(cell.fg, cell.bg);
    appendUtf8(cell.glyph, out);
    column = cell.pad || c + width >= textColumns ? -1 : c + width;
  }
};

int unitWidth(const TtyFrame& f, int r, int c) {
  return c + 1 < textColumns && f.cells[r][c + 1].glyph == 0 ? 2 : 1;
}

}  // namespace

void appendTtyFrame(const TtyFrame* before, const TtyFrame& now, std::string& out) {
  Writer w{out};
  size_t start = out.size();
  if (!before) out += "\x1b[0m\x1b[2J";
  for (int r = 0; r < now.rows && r < textRows; ++r) {
    bool rowKnown = before && r < before->rows;
    for (int c = 0; c < textColumns;) {
      int width = unitWidth(now, r, c);
      bool changed = !rowKnown || unitWidth(*before, r, c) != width;
      for (int i = 0; i < width && !changed; ++i) changed = !(now.cells[r][c + i] == before->cells[r][c + i]);
      if (changed) w.glyph(now.cells[r][c], r, c, width);
      c += width;
    }
  }
  if (now.rows > textRows && (!before || before->rows <= textRows || before->status != now.status)) {
    w.moveTo(textRows, 0);
    w.colours(white, black);
    out += now.status;
    out += "\x1b[K";   // the rest of the row, however wide the terminal
    w.column = -1;
  }
  if (before && before->rows > now.rows) {   // the status line went away
    for (int r = now.rows; r < before->rows; ++r) {
      w.moveTo(r, 0);
      out += "\x1b[0m\x1b[2K";
      w.fg = w.bg = -1;
    }
  }
  bool cursorChanged = !before || before->cursorVisible != now.cursorVisible ||
                       (now.cursorVisible && (before->cursorRow != now.cursorRow ||
                                              before->cursorColumn != now.cursorColumn));
  if (now.cursorVisible) {
    if (cursorChanged || out.size() != start) w.moveTo(now.cursorRow, now.cursorColumn);
    if (cursorChanged) out += "\x1b[?25h";
  } else if (cursorChanged) {
    out += "\x1b[?25l";
  }
}
