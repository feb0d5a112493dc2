// Changed tiles next to each other in one tile row go as one rectangle. The screen has eight
// colours and the monitor a dozen, so an index is one byte; a picture of more than 256 colours
// in its changed part goes as RGB.
#include "platform/hosts/web/webFrame.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {
// Finds the tiles that differ between a new picture and the copy of what a page has, joins
// neighbours into rectangles and packs these with their pixels into one deflated message.
// encodeFrame updates that copy as it gathers the pixels, so each page needs its own copy, passed
// in again for its next picture. decodeFrame unpacks onto a picture kept between calls, so
// messages must be applied in the order they were made. Both walk the rectangles in list order,
// rows downwards, because the pixels carry no positions.
struct Rect {
  int x, y, w, h;
};

void put16(std::string& out, int v) {
  out += char(v & 0xFF);
  out += char(v >> 8 & 0xFF);
}

// Gives -1, and leaves at where it was, when fewer than two bytes are left; a value read is 0 to
// 65535, so the two cannot be confused. Bytes 0x80 0x02 give 640.
int get16(const std::string& in, size_t& at) {
  if (at + 2 > in.size()) return -1;
  int v = uint8_t(in[at]) | uint8_t(in[at + 1]) << 8;
  at += 2;
  return v;
}

bool tileChanged(const uint32_t* now, const uint32_t* sent, int width, int height, int tx, int ty) {
  // Tiles at the right and bottom edges are cut to the picture: at width 40, tile 2 starts at 32
  // and is 8 wide.
  int x0 = tx * webTile, y0 = ty * webTile, w = std::min(webTile, width - x0), h = std::min(webTile, height - y0);
  for (int y = y0; y < y0 + h; ++y)
    if (std::memcmp(now + size_t(y) * width + x0, sent + size_t(y) * width + x0, sizeof(uint32_t) * w) != 0) return true;
  return false;
}
}  // namespace

bool encodeFrame(const uint32_t* now, int width, int height, std::vector<uint32_t>& sent, uint8_t flags, std::string& out) {
  out.clear();
  // A copy of another size, or an empty one, counts as nothing sent. Every tile is then taken
  // without comparing, so black areas go out although the copy is filled with 0.
  bool first = sent.size() != size_t(width) * height;
  if (first) sent.assign(size_t(width) * height, 0);
  std::vector<Rect> rects;
  int tilesX = (width + webTile - 1) / webTile, tilesY = (height + webTile - 1) / webTile;
  for (int ty = 0; ty < tilesY; ++ty)
    for (int tx = 0; tx < tilesX;) {
      if (!first && !tileChanged(now, sent.data(), width, height, tx, ty)) {
        ++tx;
        continue;
      }
      // Tiles 3 to 5 changed give x 48 and width 48, and the scan goes on at tile 6.
      int run = tx;
      while (run < tilesX && (first || tileChanged(now, sent.data(), width, height, run, ty))) ++run;
      int x0 = tx * webTile, y0 = ty * webTile;
      rects.push_back({x0, y0, std::min(run * webTile, width) - x0, std::min(webTile, height - y0)});
      tx = run;
    }
  if (rects.empty()) return false;
  std::vector<uint32_t> palette;
  std::string pixels;
  bool indexed = true;
  // No masked colour can equal this, so the first pixel is always looked up; after it, repeats of
  // one colour skip the search.
  uint32_t lastColour = 0xFFFFFFFFu;
  uint8_t lastIndex = 0;
  for (const Rect& r : rects)
    for (int y = r.y; y < r.y + r.h; ++y) {
      const uint32_t* row = now + size_t(y) * width;
      // This stays outside the indexed test: the copy must take every row even after the palette
      // has overflowed.
      std::memcpy(sent.data() + size_t(y) * width + r.x, row + r.x, sizeof(uint32_t) * r.w);
      for (int x = r.x; indexed && x < r.x + r.w; ++x) {
        uint32_t c = row[x] & 0xFFFFFF;
        if (c != lastColour) {
          auto at = std::find(palette.begin(), palette.end(), c);
          if (at == palette.end()) {
            // Index 255 is the last that fits a byte. A 257th colour ends the indexing, and the
            // pixels gathered so far are dropped for RGB.
            if (palette.size() == 256) {
              indexed = false;
              break;
            }
            palette.push_back(c);
            at = palette.end() - 1;
          }
          lastColour = c;
          lastIndex = uint8_t(at - palette.begin());
        }
        pixels += char(lastIndex);
      }
    }
  std::string raw;
  raw += char(indexed ? 1 : 2);
  put16(raw, indexed ? int(palette.size()) : 0);
  if (indexed)
    for (uint32_t c : palette) {
      raw += char(c >> 16 & 0xFF);
      raw += char(c >> 8 & 0xFF);
      raw += char(c & 0xFF);
    }
  put16(raw, int(rects.size()));
  for (const Rect& r : rects) {
    put16(raw, r.x);
    put16(raw, r.y);
    put16(raw, r.w);
    put16(raw, r.h);
  }
  if (indexed) {
    raw += pixels;
  } else {
    for (const Rect& r : rects)
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
          uint32_t c = now[size_t(y) * width + x];
          raw += char(c >> 16 & 0xFF);
          raw += char(c >> 8 & 0xFF);
          raw += char(c & 0xFF);
        }
  }
  // The bound covers the worst case; compress2 then puts the real size in length, to which out is
  // cut.
  uLongf length = compressBound(uLong(raw.size()));
  out.assign(2 + length, '\0');
  out[0] = 'F';
  out[1] = char(flags);
  if (compress2(reinterpret_cast<Bytef*>(&out[2]), &length, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 1) != Z_OK) {
    out.clear();
    sent.clear();   // the page is sent the whole picture next time
    return false;
  }
  out.resize(2 + length);
  return true;
}

bool decodeFrame(const std::string& message, int width, int height, std::vector<uint32_t>& picture) {
  if (message.size() < 2 || message[0] != 'F') return false;
  if (picture.size() != size_t(width) * height) picture.assign(size_t(width) * height, 0);
  // uncompress fails when the result does not fit, so this size also limits what a message can
  // unfold to.
  std::string raw(size_t(width) * height * 4 + 65536, '\0');
  uLongf length = uLongf(raw.size());
  if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &length, reinterpret_cast<const Bytef*>(message.data() + 2),
                 uLong(message.size() - 2)) != Z_OK)
    return false;
  raw.resize(length);
  size_t at = 1;
  if (raw.empty()) return false;
  bool indexed = raw[0] == 1;
  int colours = get16(raw, at);
  if (colours < 0 || at + size_t(colours) * 3 > raw.size()) return false;
  std::vector<uint32_t> palette;
  for (int i = 0; i < colours; ++i, at += 3)
    palette.push_back(uint32_t(uint8_t(raw[at])) << 16 | uint32_t(uint8_t(raw[at + 1])) << 8 | uint8_t(raw[at + 2]));
  int count = get16(raw, at);
  if (count < 0) return false;
  std::vector<Rect> rects;
  for (int i = 0; i < count; ++i) {
    // Braces evaluate left to right, which keeps the reads in x, y, w, h order. A short read
    // leaves -1 in h at least, and the next line refuses it.
    Rect r{get16(raw, at), get16(raw, at), get16(raw, at), get16(raw, at)};
    if (r.x < 0 || r.y < 0 || r.w < 0 || r.h < 0 || r.x + r.w > width || r.y + r.h > height) return false;
    rects.push_back(r);
  }
  for (const Rect& r : rects)
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        if (indexed) {
          if (at >= raw.size() || uint8_t(raw[at]) >= palette.size()) return false;
          picture[size_t(y) * width + x] = palette[uint8_t(raw[at++])];
        } else {
          if (at + 3 > raw.size()) return false;
          picture[size_t(y) * width + x] = uint32_t(uint8_t(raw[at])) << 16 | uint32_t(uint8_t(raw[at + 1])) << 8 | uint8_t(raw[at + 2]);
          at += 3;
        }
      }
  // Bytes left over after the last rectangle also make the message invalid.
  return at == raw.size();
}
