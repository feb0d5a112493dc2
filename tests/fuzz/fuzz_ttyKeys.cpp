// The terminal key decoder on arbitrary bytes, fed as the key reader feeds it: in pieces of
// any size, the bytes it leaves offered again with the next piece, the rest taken as idle at
// the end. It must give the same keys as when the bytes come all at once, every key must be
// one the keyboard knows, and it must never hold back more than the start of one sequence.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzFile.h"
#include "platform/hosts/tty/ttyKeys.h"
#include "platform/machine/keyboard.h"

namespace {

constexpr size_t longestHeldBack = 64;  //more than any sequence a terminal sends for one key

bool sameEvents(const std::vector<TtyKeyEvent>& a, const std::vector<TtyKeyEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].code != b[i].code || a[i].shift != b[i].shift || a[i].special != b[i].special) return false;
  return true;
}

void checkEvents(const std::vector<TtyKeyEvent>& events) {
  for (const TtyKeyEvent& e : events) {
    FUZZ_CHECK((e.shift & ~0x11) == 0);
    if (e.special) FUZZ_CHECK(e.special == specialCopy || e.special == specialStop || e.special == specialBreak);
    else FUZZ_CHECK(e.code != 0);
  }
}

// the reader's way: append a piece, decode, keep what was not used
std::vector<TtyKeyEvent> inPieces(const uint8_t* data, size_t size, uint32_t seed) {
  std::vector<TtyKeyEvent> events;
  std::vector<uint8_t> pending;
  size_t at = 0;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = 1 + (seed >> 16) % 9;
    if (piece > size - at) piece = size - at;
    pending.insert(pending.end(), data + at, data + at + piece);
    at += piece;
    size_t used = decodeTtyKeys(pending.data(), pending.size(), false, events);
    FUZZ_CHECK(used <= pending.size());
    pending.erase(pending.begin(), pending.begin() + long(used));
    FUZZ_CHECK(pending.size() <= longestHeldBack);
  }
  decodeTtyKeys(pending.data(), pending.size(), true, events);
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t seed = data[0];
  ++data, --size;

  std::vector<TtyKeyEvent> whole;
  size_t used = decodeTtyKeys(data, size, false, whole);
  FUZZ_CHECK(used <= size);
  FUZZ_CHECK(size - used <= longestHeldBack);
  decodeTtyKeys(data + used, size - used, true, whole);
  checkEvents(whole);

  std::vector<TtyKeyEvent> pieces = inPieces(data, size, seed);
  checkEvents(pieces);
  if (std::getenv("ZOTREL_FUZZ_VERBOSE")) {  //replaying one input: show both lists of keys
    for (const auto* list : {&whole, &pieces}) {
      std::fprintf(stderr, list == &whole ? "at once:  " : "in parts: ");
      for (const TtyKeyEvent& e : *list) std::fprintf(stderr, " %04x/%02x/%x", e.code, e.shift, e.special);
      std::fprintf(stderr, "\n");
    }
  }
  FUZZ_CHECK(sameEvents(whole, pieces));
  return 0;
}
