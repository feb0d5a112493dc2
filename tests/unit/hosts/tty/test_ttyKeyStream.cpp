// Findings of the terminal key decoder's fuzzer, kept as cases: a sequence that never ends is
// not held back without bound, and where it is cut off does not depend on how the bytes came in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/tty/ttyKeys.h"

namespace {

struct Split {
  std::vector<TtyKeyEvent> events;
  size_t mostHeld = 0;
};

// the key reader's way: bytes in pieces of `piece`, what is not used offered again
Split inPieces(const std::string& bytes, size_t piece) {
  Split s;
  std::string pending;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    pending += bytes.substr(at, piece);
    size_t used = decodeTtyKeys(reinterpret_cast<const uint8_t*>(pending.data()), pending.size(), false, s.events);
    pending.erase(0, used);
    s.mostHeld = std::max(s.mostHeld, pending.size());
  }
  decodeTtyKeys(reinterpret_cast<const uint8_t*>(pending.data()), pending.size(), true, s.events);
  return s;
}

std::string codes(const std::vector<TtyKeyEvent>& events) {
  std::string out;
  for (const TtyKeyEvent& e : events) out += std::to_string(e.code) + "/" + std::to_string(e.shift) + "/" +
                                             std::to_string(e.special) + " ";
  return out;
}

}  // namespace

TEST(TtyKeyStream, AnEndlessSequenceIsNotHeldBackWithoutBound) {
  for (std::string start : {"\x1b[", "\x1b[1;", "\x1b[ ", "\x1bO"}) {
    std::string bytes = start + std::string(5000, start == "\x1b[ " ? ' ' : '5');
    Split s = inPieces(bytes, 7);
    EXPECT_LE(s.mostHeld, 64u) << "after " << start.substr(1);
  }
}

TEST(TtyKeyStream, KeysDoNotDependOnHowTheBytesArrive) {
  const std::string cases[] = {
      "\x1b[" + std::string(32, '1') + "$A",         // parameters right up to the cut, then the rxvt form
      "\x1b[" + std::string(31, '1') + ";3$$",
      "\x1b[" + std::string(40, '1') + ";3$$\x1b[A", // cut off, the rest typed, then a whole key
      "\x1bO" + std::string(32, '2') + "P\x1bOP",
      "\x1b[1;5A\x1b[" + std::string(33, ' ') + "B",
  };
  for (const std::string& bytes : cases) {
    std::string whole = codes(inPieces(bytes, bytes.size()).events);
    for (size_t piece : {1u, 2u, 3u, 5u, 33u, 34u, 35u})
      EXPECT_EQ(codes(inPieces(bytes, piece).events), whole) << "pieces of " << piece << ", " << bytes.size() << " bytes";
  }
}
