// The terminal key decoder: byte sequences of real terminals -> PC-9801 key codes and shift.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/hosts/tty/ttyKeys.h"
#include "platform/machine/keyboard.h"

namespace {

// Shift bits as the decoder reports them. The two held together are S | C = 0x11, and the tests
// compare the whole byte, so an extra bit fails a case just as a missing one does.
constexpr uint8_t S = 0x01, C = 0x10;

// Decodes one buffer in a single call. With idle true no more bytes are expected, so the decoder
// has to settle even an unfinished sequence and use every byte; that is checked here for each
// caller. With idle false a held tail is legal and the count is not checked.
std::vector<TtyKeyEvent> decodeAll(const std::string& bytes, bool idle = true) {
  std::vector<TtyKeyEvent> events;
  size_t used = decodeTtyKeys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), idle, events);
  if (idle) {
    EXPECT_EQ(used, bytes.size());
  }
  return events;
}

struct Case {
  const char* name;
  std::string bytes;
  // For a plain character the low byte is its ASCII code: 0x1D61 for a, 0x1D41 for A, 0x1D01 for
  // Ctrl-A. The brackets differ: { keeps the 0x5B of [ and shows SHIFT only in the shift byte.
  uint16_t code;
  uint8_t shift;
  // Zero means an ordinary key. For any other value code and shift are not compared, so the zeros
  // in those rows claim nothing about them.
  int special = 0;
};

// Makes failing input readable in a message: ESC by name, other bytes outside 0x20..0x7E as hex.
std::string printable(const std::string& s) {
  std::string out;
  // Unsigned matters here: as a signed char, 0xE3 would be negative and print as FFFFFFE3 instead
  // of E3.
  for (unsigned char c : s) {
    if (c == 0x1B) out += "ESC ";
    else if (c < 0x20 || c > 0x7E) { char b[8]; snprintf(b, sizeof b, "\\x%02X ", c); out += b; }
    else out += char(c);
  }
  return out;
}

// Each row must give exactly one event. In the xterm forms the modifier parameter is 1 plus SHIFT
// 1, Alt 2, CTRL 4: 1;6A is 6 - 1 = 5, SHIFT and CTRL. Function keys change code as well: F10 is
// 0x6B00, with SHIFT 0x8B00, with CTRL 0x9B00, and SHIFT wins when both are held. The rows for a
// lone ESC, ESC [ and ESC ] depend on idle, since each could still begin a longer sequence.
TEST(TtyKeys, OneKeyEach) {
  const Case cases[] = {
      {"[", "[", 0x1B5B, 0},
      {"]", "]", 0x285D, 0},
      {"{ is SHIFT [", "{", 0x1B5B, S},
      {"} is SHIFT ]", "}", 0x285D, S},
      {"Ctrl-] byte", "\x1d", 0x285D, C},
      {"Ctrl-[ modifyOtherKeys", "\x1b[27;5;91~", 0x1B5B, C},
      {"Ctrl-] modifyOtherKeys", "\x1b[27;5;93~", 0x285D, C},
      {"Ctrl-[ CSI u", "\x1b[91;5u", 0x1B5B, C},
      {"Ctrl-Shift-[ modifyOtherKeys", "\x1b[27;6;123~", 0x1B5B, S | C},
      {"Alt-[ serves as CTRL-[", "\x1b[", 0x1B5B, C},
      {"Alt-] serves as CTRL-]", "\x1b]", 0x285D, C},
      {"Return", "\r", 0x1C0D, 0},
      {"line feed is Return", "\n", 0x1C0D, 0},
      {"keypad Enter SS3", "\x1bOM", 0x1C0D, 0},
      {"keypad Enter CSI u", "\x1b[57414u", 0x1C0D, 0},
      {"Ctrl-Return modifyOtherKeys", "\x1b[27;5;13~", 0x1C0D, C},
      {"PageUp", "\x1b[5~", 0x3600, 0},
      {"SHIFT-PageUp", "\x1b[5;2~", 0x3600, S},
      {"CTRL-PageUp", "\x1b[5;5~", 0x3600, C},
      {"SHIFT-CTRL-PageDown", "\x1b[6;6~", 0x3700, S | C},
      {"rxvt CTRL-PageUp", "\x1b[5^", 0x3600, C},
      {"rxvt SHIFT-PageDown", "\x1b[6$", 0x3700, S},
      {"Insert", "\x1b[2~", 0x3800, 0},
      {"Delete", "\x1b[3~", 0x3900, 0},
      {"Up", "\x1b[A", 0x3A00, 0},
      {"Left SS3", "\x1bOD", 0x3B00, 0},
      {"Right", "\x1b[C", 0x3C00, 0},
      {"Down", "\x1b[B", 0x3D00, 0},
      {"SHIFT-Up", "\x1b[1;2A", 0x3A00, S},
      {"CTRL-Down", "\x1b[1;5B", 0x3D00, C},
      {"Alt-Down counts as CTRL", "\x1b[1;3B", 0x3D00, C},
      {"SHIFT-CTRL-Up", "\x1b[1;6A", 0x3A00, S | C},
      {"rxvt SHIFT-Left", "\x1b[d", 0x3B00, S},
      {"rxvt CTRL-Right", "\x1bOc", 0x3C00, C},
      {"Home CSI H", "\x1b[H", 0x3E00, 0},
      {"Home CSI 1~", "\x1b[1~", 0x3E00, 0},
      {"Home SS3", "\x1bOH", 0x3E00, 0},
      {"Tab", "\t", 0x0F09, 0},
      {"SHIFT-Tab", "\x1b[Z", 0x0F09, S},
      {"Backspace DEL", "\x7f", 0x0E08, 0},
      {"Backspace BS", "\x08", 0x0E08, 0},
      {"Escape alone", "\x1b", 0x001B, 0},
      {"Escape CSI u", "\x1b[27u", 0x001B, 0},
      {"digit 1", "1", 0x0131, 0},
      {"digit 9", "9", 0x0939, 0},
      {"digit 0", "0", 0x0A30, 0},
      {"keypad 5 CSI u", "\x1b[57404u", 0x0535, 0},
      {"F1 SS3", "\x1bOP", 0x6200, 0},
      {"F4 SS3", "\x1bOS", 0x6500, 0},
      {"F5", "\x1b[15~", 0x6600, 0},
      {"F10", "\x1b[21~", 0x6B00, 0},
      {"SHIFT-F1", "\x1b[1;2P", 0x8200, S},
      {"SHIFT-F10", "\x1b[21;2~", 0x8B00, S},
      {"CTRL-F1", "\x1b[1;5P", 0x9200, C},
      {"CTRL-F10", "\x1b[21;5~", 0x9B00, C},
      {"SHIFT before CTRL on f-keys", "\x1b[21;6~", 0x8B00, S | C},
      {"linux console F1", "\x1b[[A", 0x6200, 0},
      {"VT220 F20 is SHIFT-F10", "\x1b[34~", 0x8B00, S},
      {"letter a", "a", 0x1D61, 0},
      {"letter A has SHIFT", "A", 0x1D41, S},
      {"Ctrl-A byte", "\x01", 0x1D01, C},
      {"space", " ", 0x3420, 0},
      {"F11 is STOP", "\x1b[23~", 0, 0, specialStop},
      {"F12 is COPY", "\x1b[24~", 0, 0, specialCopy},
      {"SHIFT-F12 is COPY too", "\x1b[24;2~", 0, 0, specialCopy},
      {"Print Screen CSI u", "\x1b[57361u", 0, 0, specialCopy},
      {"Pause CSI u", "\x1b[57362u", 0, 0, specialStop},
      {"Ctrl-C byte is the break", "\x03", 0, 0, specialBreak},
      {"Ctrl-C modifyOtherKeys is the break", "\x1b[27;5;99~", 0, 0, specialBreak},
      {"Ctrl-C CSI u is the break", "\x1b[99;5u", 0, 0, specialBreak},
  };
  for (const Case& c : cases) {
    auto events = decodeAll(c.bytes);
    // Fatal, because events[0] below must exist.
    ASSERT_EQ(events.size(), 1u) << c.name << ": " << printable(c.bytes);
    EXPECT_EQ(events[0].special, c.special) << c.name;
    if (!c.special) {
      EXPECT_EQ(events[0].code, c.code) << c.name << std::hex << " got 0x" << events[0].code;
      EXPECT_EQ(events[0].shift, c.shift) << c.name;
    }
  }
}

// Terminal reports and unmapped keys must vanish whole. If only the start of ESC [ ? 1 ; 2 c were
// dropped, its 1, 2 and c would arrive as typed keys.
TEST(TtyKeys, NoKeyForThese) {
  const char* sequences[] = {
      "\x1b[4~", "\x1b[F", "\x1b[200~", "\x1b[?1;2c", "\x1b[I", "\x1b[<0;1;1M", "\xe3\x81\x82", "\x1c",
  };
  for (const char* s : sequences) EXPECT_TRUE(decodeAll(s).empty()) << printable(s);
}

TEST(TtyKeys, SequencesInARowAndSplitSequencesWait) {
  auto events = decodeAll("\x1b[A\x1b[1;2B12\x1b[21~");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].code, 0x3A00);
  EXPECT_EQ(events[1].code, 0x3D00);
  EXPECT_EQ(events[1].shift, S);
  EXPECT_EQ(events[2].code, 0x0131);
  EXPECT_EQ(events[3].code, 0x0232);
  EXPECT_EQ(events[4].code, 0x6B00);

  // an incomplete sequence is left for the next read unless the line went quiet
  std::vector<TtyKeyEvent> out;
  // Only the 1 is used; the four bytes after it may still become F10 (21~) or SHIFT-F10 (21;2~).
  const std::string partial = "1\x1b[21";
  size_t used = decodeTtyKeys(reinterpret_cast<const uint8_t*>(partial.data()), partial.size(), false, out);
  EXPECT_EQ(used, 1u);
  ASSERT_EQ(out.size(), 1u);
  const std::string lone = "\x1b";
  out.clear();
  // The same byte that is the Escape key when idle gives no event and is not used here.
  EXPECT_EQ(decodeTtyKeys(reinterpret_cast<const uint8_t*>(lone.data()), 1, false, out), 0u);
  EXPECT_TRUE(out.empty());
}

// UTF-8 text is skipped whole; a read that ends inside a sequence waits for the rest of it, a
// byte that begins no sequence (C0, C1: overlong forms; F5..FF; a stray continuation) does not
TEST(TtyKeys, Utf8TextIsSkippedAndOnlyARealSequenceWaits) {
  // A count of 1 means the bytes after the digit are held, 2 that the bad byte was dropped at
  // once. Either way the digit is the only key.
  struct Held { const char* bytes; size_t used; } reads[] = {
      {"1\xE3\x81", 1},  {"1\xC3", 1},  {"1\xF0\x9F\x98", 1},  // cut short: wait for the rest
      {"1\xC0", 2},       {"1\xC1", 2},  {"1\xF5", 2},  {"1\xFF", 2},  {"1\x80", 2},
  };
  for (const Held& r : reads) {
    std::vector<TtyKeyEvent> out;
    std::string bytes = r.bytes;
    EXPECT_EQ(decodeTtyKeys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false, out), r.used)
        << printable(bytes);
    ASSERT_EQ(out.size(), 1u) << printable(bytes);
  }
  // The literals are split because a hex escape takes every hex digit after it: \x82 followed
  // directly by 1 would be read as one escape.
  auto events = decodeAll("\xE3\x81\x82" "1" "\xC0\x80" "2" "\xC1" "3");  // あ, overlong NUL, stray C1
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].code, 0x0131);
  EXPECT_EQ(events[1].code, 0x0232);
  EXPECT_EQ(events[2].code, 0x0333);
}

// An ESC followed by another ESC is a key of its own; the second one begins the Up sequence.
TEST(TtyKeys, EscapeThenAKey) {
  auto events = decodeAll("\x1b\x1b[A");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, 0x001B);
  EXPECT_EQ(events[1].code, 0x3A00);
}

TEST(TtyKeys, AnythingDecodesWithoutHarm) {
  // every short byte string, whole: the decoder uses all of it when idle and never reads past it
  std::vector<TtyKeyEvent> out;
  uint8_t bytes[3];
  // The steps give 86 values of b and six of c, 132,096 strings in all, each decoded both ways.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; b += 3)
      for (int c = 0x1B; c < 0x80; c += 17) {
        bytes[0] = uint8_t(a); bytes[1] = uint8_t(b); bytes[2] = uint8_t(c);
        out.clear();
        ASSERT_EQ(decodeTtyKeys(bytes, 3, true, out), 3u);
        // Not idle, a tail may be held, but the count must stay within the input because callers
        // erase that many bytes.
        ASSERT_LE(decodeTtyKeys(bytes, 3, false, out), 3u);
      }
}

TEST(TtyKeys, ReadsSplitAnywhereGiveTheSameKeys) {
  // a stream of real sequences and stray bytes, cut into reads at random points
  const char* words[] = {"\x1b[A", "\x1b[1;5B", "\x1b[21;2~", "\x1bOP", "1", "[", "\x1d", "\x1b[27;5;91~",
                         "\x7f", "\r", "\xe3\x81\x82", "\x1b[57414u", "\x1b[[B", "\x1b[5$", "x"};
  // A fixed seed repeats the same streams on each run. The shift drops the low bits, which in this
  // kind of generator repeat after a few steps and would spoil the small remainders taken below.
  uint32_t seed = 12345;
  auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
  for (int round = 0; round < 200; ++round) {
    std::string stream;
    for (int w = 0; w < 40; ++w) {
      // A stray byte may be an ESC that joins the next word into another sequence; the whole and
      // split decodes must still agree.
      if (next() % 8 == 0) stream += char(next() & 0xFF);
      else stream += words[next() % (sizeof words / sizeof *words)];
    }
    std::vector<TtyKeyEvent> whole;
    decodeTtyKeys(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), true, whole);
    std::vector<TtyKeyEvent> split;
    std::string pending;
    for (size_t at = 0; at < stream.size();) {
      // Reads of 1 to 7 bytes; substr shortens the last one.
      size_t n = 1 + next() % 7;
      pending += stream.substr(at, n);
      at += n;
      size_t used = decodeTtyKeys(reinterpret_cast<const uint8_t*>(pending.data()), pending.size(), false, split);
      ASSERT_LE(used, pending.size());
      // What was not used stays in front of the next read, so a sequence cut between reads is
      // offered again from its first byte.
      pending.erase(0, used);
    }
    // The idle call settles what is still held, such as a final ESC; without it split could end up
    // short of whole.
    decodeTtyKeys(reinterpret_cast<const uint8_t*>(pending.data()), pending.size(), true, split);
    ASSERT_EQ(split.size(), whole.size()) << printable(stream);
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(split[i].code, whole[i].code);
      EXPECT_EQ(split[i].shift, whole[i].shift);
      EXPECT_EQ(split[i].special, whole[i].special);
    }
  }
}

}  // namespace
