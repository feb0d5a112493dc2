// mkfont UNIFONT.hex UNIFONT_JP.hex OUT.cpp
// Writes the console's glyph table: 8x16 glyphs for the 256 single-byte codes and 16x16
// glyphs for every double-byte code of CP932 that maps to a character, taken from GNU
// Unifont (the Japanese-style glyph where unifont_jp.hex has one). CP932 is mapped to
// Unicode with iconv. A double-byte character whose Unifont glyph is 8 wide (arrows, box
// drawing) is centred in its 16 columns.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct HexGlyph { int width; uint8_t rows[32]; };       // width 8: rows[0..15]; 16: two bytes a row
using HexFont = std::map<uint32_t, HexGlyph>;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool loadHex(const char* path, HexFont& font) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    uint32_t cp = std::strtoul(line.substr(0, colon).c_str(), nullptr, 16);
    std::string bits = line.substr(colon + 1);
    while (!bits.empty() && (bits.back() == '\r' || bits.back() == ' ')) bits.pop_back();
    HexGlyph g{};
    if (bits.size() == 32) g.width = 8;
    else if (bits.size() == 64) g.width = 16;
    else continue;
    bool ok = true;
    for (size_t i = 0; i < bits.size() / 2; ++i) {
      int hi = hexDigit(bits[2 * i]), lo = hexDigit(bits[2 * i + 1]);
      if (hi < 0 || lo < 0) { ok = false; break; }
      g.rows[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (ok) font[cp] = g;
  }
  return true;
}

// One CP932 code (1 or 2 bytes) to one Unicode code point; 0 when it maps to nothing.
uint32_t toUnicode(iconv_t cd, const unsigned char* bytes, size_t count) {
  char inBuf[2];
  std::memcpy(inBuf, bytes, count);
  unsigned char outBuf[16];
  char* in = inBuf;
  char* out = reinterpret_cast<char*>(outBuf);
  size_t inLeft = count, outLeft = sizeof outBuf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
  size_t produced = sizeof outBuf - outLeft;
  if (produced != 4) return 0;                              // one character, UTF-32BE
  return uint32_t(outBuf[0]) << 24 | uint32_t(outBuf[1]) << 16 | uint32_t(outBuf[2]) << 8 | outBuf[3];
}

const HexGlyph* findGlyph(const HexFont& jp, const HexFont& base, uint32_t cp) {
  auto j = jp.find(cp);
  if (j != jp.end()) return &j->second;
  auto b = base.find(cp);
  if (b != base.end()) return &b->second;
  return nullptr;
}

bool leadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
int  leadIndex(int b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 31; }
int  trailIndex(int b) { return b < 0x7F ? b - 0x40 : b - 0x41; }   // 0x40..0x7E, 0x80..0xFC

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkfont unifont.hex unifont_jp.hex out.cpp\n");
    return 2;
  }
  HexFont base, jp;
  if (!loadHex(argv[1], base)) { std::fprintf(stderr, "mkfont: cannot read %s\n", argv[1]); return 1; }
  if (!loadHex(argv[2], jp)) { std::fprintf(stderr, "mkfont: cannot read %s\n", argv[2]); return 1; }
  iconv_t cd = iconv_open("UTF-32BE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) { std::perror("mkfont: iconv CP932"); return 1; }

  // single-byte codes: ASCII and the half-width katakana; the rest stay blank
  uint8_t single[256][16] = {};
  for (int code = 0x20; code <= 0xDF; ++code) {
    if (code >= 0x7F && code < 0xA1) continue;
    unsigned char b = static_cast<unsigned char>(code);
    uint32_t cp = toUnicode(cd, &b, 1);
    if (cp == 0) continue;
    const HexGlyph* g = findGlyph(jp, base, cp);
    if (!g || g->width != 8) continue;
    std::memcpy(single[code], g->rows, 16);
  }

  // double-byte codes: an index of 60 lead bytes by 188 trail bytes into the glyph list
  constexpr int leads = 60, trails = 188;
  std::vector<uint16_t> index(leads * trails, 0);
  std::vector<std::vector<uint8_t>> glyphs;
  glyphs.push_back(std::vector<uint8_t>(32, 0));          // glyph 0: blank, for codes without one
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!leadByte(lead)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      unsigned char bytes[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      uint32_t cp = toUnicode(cd, bytes, 2);
      if (cp == 0) continue;
      const HexGlyph* g = findGlyph(jp, base, cp);
      if (!g) continue;
      std::vector<uint8_t> rows(32, 0);
      for (int r = 0; r < 16; ++r) {
        if (g->width == 16) {
          rows[2 * r] = g->rows[2 * r];
          rows[2 * r + 1] = g->rows[2 * r + 1];
        } else {                                          // centred: 4 blank columns each side
          rows[2 * r] = static_cast<uint8_t>(g->rows[r] >> 4);
          rows[2 * r + 1] = static_cast<uint8_t>(g->rows[r] << 4);
        }
      }
      index[leadIndex(lead) * trails + trailIndex(trail)] = static_cast<uint16_t>(glyphs.size());
      glyphs.push_back(rows);
    }
  }
  iconv_close(cd);

  std::FILE* out = std::fopen(argv[3], "w");
  if (!out) { std::perror(argv[3]); return 1; }
  std::fprintf(out, "// Generated by mkfont from GNU Unifont. Do not edit.\n#include <cstdint>\n\n");
  std::fprintf(out, "extern const uint8_t fontSingle[256][16] = {\n");
  for (int code = 0; code < 256; ++code) {
    std::fprintf(out, " {");
    for (int r = 0; r < 16; ++r) std::fprintf(out, "%u%s", single[code][r], r < 15 ? "," : "");
    std::fprintf(out, "},\n");
  }
  std::fprintf(out, "};\n\nextern const uint16_t fontDoubleIndex[%d] = {\n", leads * trails);
  for (size_t i = 0; i < index.size(); ++i)
    std::fprintf(out, "%u,%s", index[i], i % 16 == 15 ? "\n" : "");
  std::fprintf(out, "};\n\nextern const int fontDoubleCount = %zu;\n", glyphs.size());
  std::fprintf(out, "extern const uint8_t fontDouble[%zu][32] = {\n", glyphs.size());
  for (const auto& g : glyphs) {
    std::fprintf(out, " {");
    for (int i = 0; i < 32; ++i) std::fprintf(out, "%u%s", g[i], i < 31 ? "," : "");
    std::fprintf(out, "},\n");
  }
  std::fprintf(out, "};\n");
  if (std::fclose(out) != 0) { std::perror(argv[3]); return 1; }
  return 0;
}
