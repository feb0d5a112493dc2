// The recordings' text, from their formatters alone: records in, text out, no file, thread or
// machine. The VCD: the header, the values at #0, the #t blocks, the cycle mark and the
// second-change-in-one-ns rule; the port log: one line per access.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/hosts/lines/portLogFormat.h"
#include "platform/hosts/lines/vcdFormat.h"
#include "tests/support/vcdHeader.h"

namespace {
// printer latch and 8251 command (RTS 0x20, DTR 0x02) at ns
LineChange at(uint64_t ns, uint8_t printer, uint8_t command = 0) { return LineChange{ns, LineLevels{printer, command}}; }

// the text after the header: the changes, then the end at endNs
std::string bodyOf(LineLevels initial, const std::vector<LineChange>& changes, uint64_t endNs) {
  VcdFormat format;
  format.stepIs(1);
  format.start(initial);
  std::string head, text;
  format.header(head);
  for (const LineChange& c : changes) format.add(c, text);
  format.end(endNs, text);
  return text;
}
}  // namespace

TEST(VcdFormat, HeaderHoldsTheWiresAndTheValuesAtZero) {
  VcdFormat format;
  format.stepIs(1);
  format.start(LineLevels{0x13, 0x22});  // d0 d1 d4, rts and dtr
  std::string text;
  format.add(at(5, 0x13, 0x22), text);   // no change: the header only
  EXPECT_EQ(text, std::string(vcdHeaderWithoutComment) +
                      "#0\n$dumpvars\n1a\n1b\n0c\n0d\n1e\n0f\n0g\n0h\n1r\n1t\n0y\n1A\n1B\n$end\n");
  std::string again;
  format.header(again);
  format.end(5, again);
  EXPECT_EQ(again, "#5\n") << "one header, the end's #t";
}

TEST(VcdFormat, TheEndWritesTheHeaderOfARecordingWithoutChanges) {
  VcdFormat format;  // in µs, the default
  format.start(LineLevels{0, 0});
  std::string text;
  format.end(999, text);  // within the first µs: no later #t
  EXPECT_EQ(text, std::string(vcdHeaderInMicroseconds) +
                      "#0\n$dumpvars\n0a\n0b\n0c\n0d\n0e\n0f\n0g\n0h\n0r\n0t\n0y\n0A\n0B\n$end\n");
}

// The description is one line: no '$' that would end the comment, no control character for a
// terminal that shows the file, and at most longestComment characters.
TEST(VcdFormat, TheDescriptionIsOneHarmlessLineOfBoundedLength) {
  struct Case { std::string (*describe)(); std::string comment; };
  const Case cases[] = {
      {[] { return std::string("data file none; software loop; $end\nx\x1b[2J\r\x7f"); },
       "$comment data file none; software loop;  end x [2J   $end\n"},
      {[] { return std::string(); }, "$comment  $end\n"},
      {[] { return std::string(VcdFormat::longestComment, 'x'); },
       "$comment " + std::string(VcdFormat::longestComment, 'x') + " $end\n"},
      {[] { return std::string(VcdFormat::longestComment + 1, 'x'); },
       "$comment " + std::string(VcdFormat::longestComment - 3, 'x') + "... $end\n"},
  };
  for (const Case& c : cases) {
    VcdFormat format;
    format.start(LineLevels{0, 0});
    format.describeWith(c.describe);
    std::string text;
    format.header(text);
    EXPECT_EQ(text.substr(0, text.find("$comment times")), "$version ZOTREL $end\n" + c.comment);
  }
}

TEST(VcdFormat, ChangesBecomeBlocksOfGrowingTimes) {
  struct Case { const char* what; LineLevels initial; std::vector<LineChange> changes; uint64_t endNs; const char* body; };
  const Case cases[] = {
      {"a cycle start marks a µs; the mark falls before a later change; rts and dtr from the command byte",
       {0, 0},
       {at(1000, 0x10), at(5000, 0x11, 0x20), at(7000, 0x11, 0x02)},
       9000,
       "#1000\n1e\n1y\n"
       "#2000\n0y\n"
       "#5000\n1a\n1r\n1A\n"
       "#7000\n0r\n1t\n"
       "#9000\n"},
      {"a wire's second change in one ns goes to the next; every cycle start keeps a pulse of its own",
       {0, 0},
       {at(500, 0x01), at(500, 0x00), at(501, 0x02), at(3000, 0x12), at(3400, 0x02), at(3400, 0x12)},
       3450,  // the end within the mark's µs: its fall is still written
       "#500\n1a\n1A\n"
       "#501\n0a\n0A\n1b\n1B\n"
       "#3000\n1e\n1y\n"
       "#3400\n0e\n0y\n"
       "#3401\n1y\n1e\n"
       "#3402\n0y\n"
       "#3403\n1y\n"
       "#4403\n0y\n"},
      {"the idle levels after a run (every line low, which no tick writes) are no cycle start, though D4 falls",
       {0, 0},
       {at(1000, 0xF9, 0x25), at(4000, 0x00, 0x27), at(9000, 0xF9, 0x25)},
       9500,
       "#1000\n1a\n1d\n1e\n1f\n1g\n1h\n1r\n1A\n1y\n"
       "#2000\n0y\n"
       "#4000\n0a\n0d\n0e\n0f\n0g\n0h\n1t\n0A\n"
       "#9000\n1a\n1d\n1e\n1f\n1g\n1h\n0t\n1A\n1y\n"
       "#10000\n0y\n"},
      {"a change at #0 joins the values' block only for wires not yet in it: the next ns",
       {0, 0},
       {at(0, 0x01)},
       0,
       "#1\n1a\n1A\n"
       "#2\n"},  // the end a step after the last change: a viewer's samples end at the last #t
      {"the end in the step of the last change: a step later",
       {0, 0},
       {at(700, 0x01), at(800, 0x00)},
       801,
       "#700\n1a\n1A\n"
       "#800\n0a\n0A\n"
       "#801\n"},
      {"the end falls in the step of a moved change: a step after that",
       {0, 0},
       {at(700, 0x01), at(700, 0x00)},
       700,
       "#700\n1a\n1A\n"
       "#701\n0a\n0A\n"
       "#702\n"},
      {"a time that goes back is held at the last one",
       {0, 0},
       {at(900, 0x01), at(800, 0x03)},
       1000,
       "#900\n1a\n1A\n1b\n1B\n"
       "#1000\n"},
      {"nothing changed: only the end",
       {0x01, 0x20},
       {at(100, 0x01, 0x20), at(200, 0x01, 0x20)},
       300,
       "#300\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(bodyOf(c.initial, c.changes, c.endNs), c.body) << c.what;
}

TEST(PortLogFormat, OneLinePerAccessInDecimalAndLowerCaseHex) {
  struct Case { PortAccess access; const char* line; };
  const Case cases[] = {
      {{0, 0x40, 0x00, false}, "0 in 40 00\n"},
      {{1234, 0x40, 0xF9, true}, "1234 out 40 f9\n"},
      {{98765432109, 0x0A, 0x0F, false}, "98765432109 in 0a 0f\n"},
      {{UINT64_MAX, 0xFF, 0xA0, true}, "18446744073709551615 out ff a0\n"},
  };
  PortLogFormat format;
  std::string all, expected;
  for (const Case& c : cases) {
    std::string text = "x";  // appended to what is there
    format.add(c.access, text);
    EXPECT_EQ(text, std::string("x") + c.line);
    format.add(c.access, all);
    expected += c.line;
  }
  format.end(7, all);
  EXPECT_EQ(all, expected) << "the end adds nothing";
}

// The step (ZOTREL_VCD_TIMESCALE): a time is the step it falls in; two changes of one wire in
// a step keep their order at successive steps and nothing after them goes back; the cycle
// mark lasts a µs, one step at least.
TEST(VcdFormat, TimesInStepsKeepEveryChangeInOrder) {
  struct Case { int step; std::vector<LineChange> changes; uint64_t endNs; const char* timescale; const char* body; };
  const Case cases[] = {
      {1000, {at(1500, 0x01), at(1700, 0x00), at(1900, 0x02), at(2100, 0x00)}, 5000, "1 us",
       "#1\n1a\n1A\n"
       "#2\n0a\n0A\n1b\n1B\n"      // d0's fall a step later; d1's rise, of the first µs, not before it
       "#3\n0b\n0B\n"              // d1 changed in #2 already: the next step
       "#5\n"},
      {1000, {at(3000, 0x10), at(3200, 0x00), at(3300, 0x10)}, 9000, "1 us",
       "#3\n1e\n1y\n"
       "#4\n0e\n"                   // d4's fall, of the same µs, a step later
       "#5\n1e\n0y\n"              // its rise a step after that; the mark falls as the next starts ...
       "#6\n1y\n"                   // ... which rises a step later, to be seen
       "#7\n0y\n"
       "#9\n"},
      {100, {at(250, 0x01), at(1000, 0x11)}, 3000, "100 ns",
       "#2\n1a\n1A\n"
       "#10\n1e\n1y\n"
       "#20\n0y\n"                 // a µs: ten steps
       "#30\n"},
      {10, {at(25, 0x01), at(29, 0x00), at(31, 0x01)}, 100, "10 ns",
       "#2\n1a\n1A\n"
       "#3\n0a\n0A\n"
       "#4\n1a\n1A\n"
       "#10\n"},
  };
  for (const Case& c : cases) {
    VcdFormat format;
    format.stepIs(c.step);
    format.start(LineLevels{0, 0});
    std::string head, text;
    format.header(head);
    for (const LineChange& change : c.changes) format.add(change, text);
    format.end(c.endNs, text);
    EXPECT_EQ(text, c.body) << "step " << c.step;
    EXPECT_NE(head.find(std::string("$timescale ") + c.timescale + " $end\n"), std::string::npos) << head;
    EXPECT_NE(head.find(std::string("$comment times in steps of ") + c.timescale), std::string::npos) << head;
  }
}

TEST(VcdFormat, TheTimescalesByName) {
  struct Case { const char* text; int step; };
  const Case cases[] = {{"1ns", 1}, {"10ns", 10}, {"100ns", 100}, {"1us", 1000}, {"1 us", 0}, {"1000ns", 0},
                        {"1ms", 0}, {"1US", 0}, {"", 0}, {"us", 0}, {"10", 0}};
  for (const Case& c : cases) EXPECT_EQ(vcdTimescaleOf(c.text), c.step) << '"' << c.text << '"';
  VcdFormat format;
  EXPECT_EQ(format.step(), 1000) << "1 µs unless told";
  format.stepIs(7);
  EXPECT_EQ(format.step(), 1000) << "a step that is none of them is not taken";
}
