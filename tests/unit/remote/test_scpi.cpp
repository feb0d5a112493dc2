// SCPI: the message syntax, the header forms, every command's effect and answer, and the
// errors as one table (command -> code, nothing changed), on a headless screen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/commandKeys.h"
#include "app/shell.h"
#include "display/screenFrame.h"
#include "output/sequencer.h"
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "platform/control/clientFiles.h"
#include "platform/control/heldFiles.h"
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"
#include "platform/dos/textfile.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "remote/remoteSession.h"
#include "remote/scpiCommands.h"
#include "remote/scpiCommon.h"
#include "remote/scpiParser.h"
#include "remote/scpiTable.h"
#include "platform/control/runControl.h"
#include "support/screenSetup.h"
#include "tests/support/mainFlow.h"
#include "tests/support/distinctTable.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"

namespace {

// ---- syntax

struct ParseCase {
  // A row's header and parameters are compared only when the text parses; a refused text stands
  // with its code, an empty header and no parameters.
  const char* text;
  int         result;
  const char* header;
  bool        query;
  std::vector<std::pair<ScpiType, std::string>> params;
};

// parseCommand() settles only the form: a doubled quote becomes one, a unit stays in the number's
// text, and what does not read as a number, such as 1.2.3, is passed on as a word for the command
// itself to refuse.
TEST(ScpiSyntax, CommandsAsOneTable) {
  using T = ScpiType;
  const ParseCase cases[] = {
      {"*IDN?", 0, "*IDN", true, {}},
      {":CH2:ENTR 5,-3", 0, "CH2:ENTR", false, {{T::number, "5"}, {T::number, "-3"}}},
      {"  chan1:data   1 , +2,3  ", 0, "chan1:data", false, {{T::number, "1"}, {T::number, "+2"}, {T::number, "3"}}},
      {"MMEM:LOAD \"a \"\"b\"\".dat\"", 0, "MMEM:LOAD", false, {{T::string, "a \"b\".dat"}}},
      {"MMEM:LOAD 'x;y'", 0, "MMEM:LOAD", false, {{T::string, "x;y"}}},
      {"KEY S-PageUp", 0, "KEY", false, {{T::word, "S-PageUp"}}},
      {"KEY [", 0, "KEY", false, {{T::word, "["}}},
      {"MULT 1.5", 0, "MULT", false, {{T::number, "1.5"}}},
      {"TRIG:DEL 5 ms", 0, "TRIG:DEL", false, {{T::number, "5 ms"}}},
      {"MULT 1.2.3", 0, "MULT", false, {{T::word, "1.2.3"}}},
      {"MULT MAX", 0, "MULT", false, {{T::word, "MAX"}}},
      {"MULT 1 2", -102, "", false, {}},          // a unit is letters
      {"MULT - 5", -102, "", false, {}},
      {"SYST:ERR?", 0, "SYST:ERR", true, {}},
      {"MULT 1,", -102, "", false, {}},           // an empty parameter
      {"MULT ,1", -102, "", false, {}},
      {"MMEM:LOAD \"open", -102, "", false, {}},  // a string that does not close
      {"MMEM:LOAD \"a\"b", -102, "", false, {}},
      {"KEY a b", -102, "", false, {}},
      {"CH1::ENTR 1", -102, "", false, {}},
      {"CH1:ENTR?5", -102, "", false, {}},
      {"?", -102, "", false, {}},
      {"*", -102, "", false, {}},
      {":*IDN?", -102, "", false, {}},
      {"\x01\x02\xff", -102, "", false, {}},
      {"1MULT 3", -102, "", false, {}},
  };
  for (const ParseCase& k : cases) {
    ScpiCommand c;
    int result = parseCommand(k.text, c);
    EXPECT_EQ(result, k.result) << k.text;
    if (result != 0 || k.result != 0) continue;
    EXPECT_EQ(c.header, k.header) << k.text;
    EXPECT_EQ(c.query, k.query) << k.text;
    ASSERT_EQ(c.params.size(), k.params.size()) << k.text;
    for (size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(c.params[i].type, k.params[i].first) << k.text << " parameter " << i;
      EXPECT_EQ(c.params[i].text, k.params[i].second) << k.text << " parameter " << i;
    }
  }
}

// The whole value stops at plus or minus scpiNumberLimit and does not wrap, so a range check
// behind it still sees a number out of range.
TEST(ScpiSyntax, NumbersSaturateFarOutsideEveryRange) {
  ScpiCommand c;
  ASSERT_EQ(parseCommand("MULT 99999999999999999999999", c), 0);
  EXPECT_EQ(c.params[0].number, scpiNumberLimit);
  ASSERT_EQ(parseCommand("MULT -99999999999999999999999", c), 0);
  EXPECT_EQ(c.params[0].number, -scpiNumberLimit);
  ASSERT_EQ(parseCommand("MULT -0042", c), 0);
  EXPECT_EQ(c.params[0].number, -42);
}

struct NumberCase {
  const char* text;
  long long   whole;     // rounded to the nearest, half away from zero
  double      value;
  const char* unit;
};

// The unit is taken in capitals and is whatever letters follow, known or not: 1E has no exponent
// digits, so E is its unit, and 7 KS keeps KS. Out of double's range the value stops at 1e300,
// also where a small mantissa stands before E400; 1E-400 becomes 0.
TEST(ScpiSyntax, NumbersInEveryDecimalFormAsOneTable) {
  const NumberCase cases[] = {
      {"5", 5, 5, ""},          {"5.0", 5, 5, ""},         {"+5", 5, 5, ""},        {"5E0", 5, 5, ""},
      {"1E1", 10, 10, ""},      {"1e+1", 10, 10, ""},      {".5", 1, 0.5, ""},      {"5.", 5, 5, ""},
      {"2.5", 3, 2.5, ""},      {"-2.5", -3, -2.5, ""},    {"1.4999", 1, 1.4999, ""}, {"-0.4", 0, -0.4, ""},
      {"25E-1", 3, 2.5, ""},    {"0.0", 0, 0, ""},         {"5MS", 5, 5, "MS"},     {"5 ms", 5, 5, "MS"},
      {"1.5e-3s", 0, 0.0015, "S"}, {"3ns", 3, 3, "NS"},    {"1E", 1, 1, "E"},       {"7 KS", 7, 7, "KS"},
      {"1E400", scpiNumberLimit, 1e300, ""}, {"-1E400", -scpiNumberLimit, -1e300, ""},
      {"1E-400", 0, 0, ""},     {"0.000001E400", scpiNumberLimit, 1e300, ""},
  };
  for (const NumberCase& k : cases) {
    ScpiCommand c;
    ASSERT_EQ(parseCommand(std::string("MULT ") + k.text, c), 0) << k.text;
    ASSERT_EQ(c.params.size(), 1u) << k.text;
    EXPECT_EQ(c.params[0].type, ScpiType::number) << k.text;
    // 2.5 gives 3 and -2.5 gives -3; 1.5e-3 s gives 0, so times have to use value and not number.
    EXPECT_EQ(c.params[0].number, k.whole) << k.text;
    EXPECT_DOUBLE_EQ(c.params[0].value, k.value) << k.text;
    EXPECT_EQ(c.params[0].unit, k.unit) << k.text;
  }
  for (const char* word : {"E5", ".", "+", "-.E1", "5..0", "0x10", "INF"}) {
    ScpiCommand c;
    // Being refused is one right outcome, being read as something other than a number is the
    // other.
    if (parseCommand(std::string("MULT ") + word, c) != 0) continue;
    for (const ScpiParam& p : c.params) EXPECT_NE(p.type, ScpiType::number) << word << " read as " << p.value << p.unit;
  }
}

TEST(ScpiSyntax, SecondsTextReadsBackAsTheSameValue) {
  for (double v : {0.0, 0.3, 1000.0, 5e-6, 1.0 / 2457.6, 0.0009998, 123.456789012345}) {
    // The comparison is exact: the text must carry enough digits to give back the same double, as
    // for 1 / 2457.6, yet stay short where it can, as 0.25 does.
    std::string text = scpiSecondsText(v);
    EXPECT_EQ(std::stod(text), v) << text;
  }
  EXPECT_EQ(scpiSecondsText(0.25), "0.25");
}

struct PathCase {
  const char* path;
  const char* written;
  const char* inPath;      // "" when the path does not apply
  const char* ownPath;     // the path the next command gets
};

TEST(ScpiSyntax, TheCompoundRuleAsOneTable) {
  const PathCase cases[] = {
      {"CH1", "ENTR 2,6", "CH1:ENTR", "CH1"},       {"CH1", ":MULT 3", "", ""},
      {"CH1", "*IDN?", "", ""},                     {"", "CH2:ENTR 1,1", "", "CH2"},
      {"SYST", "ERR:NEXT?", "SYST:ERR:NEXT", "SYST:ERR"}, {"TRIG", "SOUR BUS", "TRIG:SOUR", "TRIG"},
  };
  for (const PathCase& k : cases) {
    ScpiCommand c;
    ASSERT_EQ(parseCommand(k.written, c), 0) << k.written;
    // ENTR 2,6 behind a CH1 command becomes CH1:ENTR; a leading ':' or '*' takes the header out of
    // the path and gives an empty string.
    EXPECT_EQ(headerInPath(c, k.path), k.inPath) << k.path << " / " << k.written;
    std::string inPath = headerInPath(c, k.path);
    // The next path comes from the joined header if there is one, otherwise from the header as
    // written: ERR:NEXT? behind SYST leaves SYST:ERR. A common command gives an empty path here,
    // while NumbersRangesUnitsAndPathsAsOneTable expects a *CLS between two commands to leave the
    // earlier path in force.
    EXPECT_EQ(pathOf(inPath.empty() ? c.header : inPath), k.ownPath) << k.written;
  }
}

TEST(ScpiSyntax, MessagesSplitAtSemicolonsOutsideQuotes) {
  std::vector<std::string_view> parts;
  // Empty parts drop out, the doubled semicolon and the last one adding nothing, and the blanks
  // around a part go. The parts are views, so the text they were split from must outlive them.
  splitMessage("*IDN?; MMEM:LOAD \"a;b\" ;;MULT 3;", parts);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "*IDN?");
  EXPECT_EQ(parts[1], "MMEM:LOAD \"a;b\"");
  EXPECT_EQ(parts[2], "MULT 3");
  splitMessage("   ", parts);
  EXPECT_TRUE(parts.empty());
}

struct HeaderCase {
  const char* pattern;
  const char* written;
  bool        matches;
  int         suffix;
};

// In a pattern the capitals are the short form and the whole word the long one, with nothing
// accepted in between: CH and CHANNEL match, CHAN does not. '#' takes a number, 1 if none is
// written; the part in brackets may be left out; the question mark must agree.
TEST(ScpiSyntax, HeaderFormsAsOneTable) {
  const HeaderCase cases[] = {
      {"CHannel#:ENTRy", "CH2:ENTR", true, 2},      {"CHannel#:ENTRy", "channel1:entry", true, 1},
      {"CHannel#:ENTRy", "CH:ENTR", true, 1},       {"CHannel#:ENTRy", "CHAN2:ENTR", false, 0},
      {"CHannel#:ENTRy", "CH2:ENT", false, 0},      {"CHannel#:ENTRy", "CH12:ENTRY", true, 12},
      {"CHannel#:ENTRy?", "CH2:ENTR", false, 0},    {"CHannel#:ENTRy", "CH2:ENTR1", false, 0},
      {"SYSTem:ERRor[:NEXT]?", "SYST:ERR?", true, 1}, {"SYSTem:ERRor[:NEXT]?", "system:error:next?", true, 1},
      {"SYSTem:ERRor[:NEXT]?", "SYST:NEXT?", false, 0}, {"SYSTem:ERRor[:NEXT]?", "SYST:ERR:NEXT:NEXT?", false, 0},
      {"OUTPut[:STATe]", "OUTP", true, 1},          {"OUTPut[:STATe]", "OUTP:STAT", true, 1},
      {"*IDN?", "*idn?", true, 1},                  {"*IDN?", "*IDN", false, 0},
      {"*RST", "*RSTX", false, 0},                  {"MULTiplier", "MULTIPLIE", false, 0},
  };
  for (const HeaderCase& k : cases) {
    ScpiCommand c;
    ASSERT_EQ(parseCommand(k.written, c), 0) << k.written;
    int suffixes[scpiMaxSuffixes];
    EXPECT_EQ(matchHeader(k.pattern, c, suffixes) == 1, k.matches) << k.pattern << " / " << k.written;
    // The suffix has a meaning only where the pattern has a '#'. Its range is not checked here, so
    // CH12 matches with 12 and refusing the channel is left to the command.
    if (k.matches && std::strchr(k.pattern, '#')) {
      EXPECT_EQ(suffixes[0], k.suffix) << k.written;
    }
  }
}

// ---- commands on the system

struct State {
  // The members are all int16_t, so the struct has no padding and same() can compare it as bytes;
  // a member of another size could bring padding in.
  int16_t table[entryCount][channelCount];
  int16_t multiplier;
  int16_t channels[2];
  int16_t cursor;
};

State state() {
  State s{};
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) s.table[e][c] = PatternTable[e][c].load();
  s.multiplier = clockMultiplier.load();
  s.channels[0] = channelState[0].load();
  s.channels[1] = channelState[1].load();
  s.cursor = cursorCell;
  return s;
}

bool same(const State& a, const State& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void fillDistinct() {
  fillDistinctEntries();
  clockMultiplier.store(4);
}

// Runs a message straight through runRemoteMessage(), with no client queue or polling between, and
// looks at the table and the error queue afterwards.
class Scpi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setHost(&testHost);
    openTestScreen();
  }
  void SetUp() override {
    resetMainFlow();
    resetPatternTable();
    resetSequencer();
    cursorCell = 0;
    timerMode = 0;
    drawScreen();
    // A new session for each test, so errors and event status do not carry over; it starts without
    // the power-on bit, which is why EventStatusByErrorClassReadAndCleared expects 48 and not 176.
    session = RemoteSession{1, {}, 0};
  }
  std::string run(const std::string& message) { return runRemoteMessage(session, message); }
  RemoteSession session;
};

// Answers are joined by ';' in the order asked, and commands without one leave no gap:
// *OPC?;*WAI;*OPC? gives 1;1. A query sees the commands before it in the same message, as MULT 12
// then MULT? shows.
TEST_F(Scpi, QueriesOfOneMessageJoinInOneAnswer) {
  EXPECT_EQ(run("*IDN?"), "ZOTREL,ZOTREL,0," ZOTREL_VERSION_TEXT);
  EXPECT_EQ(run("MULT 12;MULT?;SYST:VERS?;CH2:ENTR 3,77;CH2:ENTR? 3"), "12;1999.0;77");
  EXPECT_EQ(run("MULT 5"), "");   // no query, no answer
  EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"");
  EXPECT_EQ(run("*OPC?;*WAI;*OPC?"), "1;1");
}

struct EntryCase {
  int entry;
  int value;        // as written, the data file's encoding
  int16_t held;
};

// Written values are what the data file holds: entry 0 as held, the others one more than held.
// There a value of 0 or less is a marked phase: 0 is held as -1, the complement of a phase of 1,
// and -5 as -6, the complement of a phase of 6.
TEST_F(Scpi, EntriesInTheDataFileEncoding) {
  const EntryCase cases[] = {
      {0, 0, 0},      {0, 9998, 9998}, {1, 1, 0},       {1, 9999, 9998}, {7, 0, -1},
      {7, -5, -6},    {139, -9998, -9999}, {139, 100, 99},
  };
  for (const EntryCase& k : cases)
    for (int ch : {1, 2}) {
      std::string at = "CH" + std::to_string(ch) + ":ENTR";
      EXPECT_EQ(run(at + " " + std::to_string(k.entry) + "," + std::to_string(k.value)), "");
      EXPECT_EQ(PatternTable[k.entry][ch - 1].load(), k.held) << at << " " << k.entry << "," << k.value;
      EXPECT_EQ(run(at + "? " + std::to_string(k.entry)), std::to_string(k.value));
    }
  EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"");
}

TEST_F(Scpi, DataWritesTheGivenEntriesAndKeepsTheRest) {
  fillDistinct();
  int16_t untouched = PatternTable[4][1].load();
  // The four values go to entries 0 to 3: the delay 7 as it is, 1 as 0, the mark 0 as -1 and -3 as
  // -4; entry 4 stays.
  EXPECT_EQ(run("CH2:DATA 7,1,0,-3"), "");
  EXPECT_EQ(PatternTable[0][1].load(), 7);
  EXPECT_EQ(PatternTable[1][1].load(), 0);
  EXPECT_EQ(PatternTable[2][1].load(), -1);
  EXPECT_EQ(PatternTable[3][1].load(), -4);
  EXPECT_EQ(PatternTable[4][1].load(), untouched);
  std::string all = "0";
  for (int e = 1; e < entryCount; ++e) all += "," + std::to_string(e);
  EXPECT_EQ(run("CH1:DATA " + all), "");
  EXPECT_EQ(run("CH1:DATA?"), all);
  EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"");
}

// the same picture as the keys that make the same change
TEST_F(Scpi, AnEntryIsRedrawnAsTheKeysRedrawIt) {
  fillDistinct();
  // Cell 145 is entry 5 of ch2, 140 cells for ch1 coming first, so the keys change the same entry
  // that CH2:ENTR 5 writes below.
  cursorCell = 145;
  drawScreen();
  setShiftState(0);
  for (int i = 0; i < 3; ++i) runCommandKey(scanRollUp, 1, 5);
  std::vector<std::string> byKeys;
  for (int row = 1; row <= textRows; ++row) byKeys.push_back(textRowUtf8(row));
  std::vector<uint8_t> planeByKeys(&graphicsPlane[0][0], &graphicsPlane[0][0] + sizeof graphicsPlane);
  // The value the keys left, taken before the table is filled again; the command gets it one
  // higher, since a phase is written one above what is held.
  int16_t held = PatternTable[5][1].load();

  fillDistinct();
  drawScreen();
  EXPECT_EQ(run("CH2:ENTR 5," + std::to_string(held + 1)), "");
  // Text and graphics are compared apart, the graphics plane byte for byte, so a place the command
  // fails to redraw is found in either.
  for (int row = 1; row <= textRows; ++row) EXPECT_EQ(textRowUtf8(row), byKeys[row - 1]) << "row " << row;
  EXPECT_EQ(0, std::memcmp(planeByKeys.data(), graphicsPlane, sizeof graphicsPlane));
}

TEST_F(Scpi, RestartAndResetRestartTheCycle) {
  outputEnabled.store(1);
  for (int i = 0; i < 50; ++i) sequencerTick(0);
  // The ticks must get ch1 playing first; a state that was 0 all along would let REST pass without
  // doing anything.
  ASSERT_EQ(channelState[0].load(), 1);
  EXPECT_EQ(run("REST"), "");
  EXPECT_EQ(channelState[0].load(), 0);
  EXPECT_EQ(channelState[1].load(), 0);
  fillDistinct();
  for (int i = 0; i < 5; ++i) sequencerTick(0);
  EXPECT_EQ(run("*RST"), "");
  State s = state();
  for (int e = 0; e < entryCount; ++e) EXPECT_TRUE(s.table[e][0] == 0 && s.table[e][1] == 0) << e;
  EXPECT_EQ(s.multiplier, 0);
  EXPECT_EQ(channelState[0].load(), 0);
  outputEnabled.store(0);
}

TEST_F(Scpi, SummaryIsWhatTheStatusShows) {
  // 139 units at the multiplier 3 are 417 ticks; the third figure is the cycle in ms, 0 without a
  // timer and 417 x 0.5 = 208.5 with a period of 0.5 ms; the last two are the channels' totals.
  EXPECT_EQ(run("MULT 3;SUMM?"), "139,417,0,139,139");
  // Writing 0 marks entry 1 of ch1, leaving it only its delay of 0; ch2 still holds the cycle at
  // 139.
  EXPECT_EQ(run("CH1:ENTR 1,0;SUMM?"), "139,417,0,0,139");
  timerMode = 1;
  // The period is shared with other tests, so it is saved and put back; the check between is an
  // EXPECT, which does not leave the test early.
  long double saved = timerPeriodMs;
  timerPeriodMs = 0.5L;
  EXPECT_EQ(run("SUMM?"), "139,417,208.5,0,139");
  timerPeriodMs = saved;
  timerMode = 0;
  EXPECT_EQ(run("TIM?"), "0,0,0,0,0");
}

TEST_F(Scpi, KeyGoesThroughTheKeyboard) {
  EXPECT_EQ(run("KEY S-PageUp"), "");
  // bioskey(1) looks at the key and leaves it, bioskey(0) takes it, and bioskey(2) gives the shift
  // keys. The high byte is the scan code and the low byte the character, 0 for keys without one: 7
  // is 0x0737, with 0x37 for the character.
  int key = bioskey(1);
  EXPECT_EQ(key, 0x3600);
  EXPECT_EQ(bioskey(0), 0x3600);
  EXPECT_EQ(bioskey(2), shiftKey);
  EXPECT_EQ(run("KEY \"7\""), "");
  EXPECT_EQ(bioskey(0), 0x0737);
  EXPECT_EQ(run("KEY F10"), "");
  EXPECT_EQ(bioskey(0), 0x6B00);
  EXPECT_EQ(run("KEY C-F3"), "");
  EXPECT_EQ(bioskey(0), 0x9400);
}

// a group of commands in a table of its own, searched after the instrument's
int extraValue(ScpiCall& c) {
  c.answer = "extra " + std::to_string(c.suffix[0]) + " " + std::to_string(c.command.params.size());
  return 0;
}
// *IDN? stands here a second time so that the test can see which table wins; "a*" lets the row
// take parameters, two in the test.
const ScpiRow extraRows[] = {{"EXTRa#:VALue?", "a*", extraValue}, {"*IDN?", "", extraValue}};
const ScpiTable extraCommands = {extraRows, 2};

TEST_F(Scpi, AnotherTableIsSearchedAfterTheInstruments) {
  const ScpiTable* const both[] = {&scpiCommonTable, &instrumentCommands, &extraCommands};
  // Parses a command, builds the call with suffixes preset to 1 and searches the first count
  // tables in order.
  auto dispatch = [&](const ScpiTable* const* tables, int count, const char* text, std::string& answer) {
    ScpiCommand c;
    EXPECT_EQ(parseCommand(text, c), 0) << text;
    ScpiCall call{c, session, {1, 1, 1, 1}, {}, {}, false};
    int result = dispatchScpi(tables, count, call);
    answer = call.answer;
    return result;
  };
  std::string answer;
  EXPECT_EQ(dispatch(both, 3, "extr3:val? ON,INF", answer), 0);
  EXPECT_EQ(answer, "extra 3 2");
  EXPECT_EQ(dispatch(both, 3, "*IDN?", answer), 0);   // the first table's row wins
  EXPECT_EQ(answer.rfind("ZOTREL,", 0), 0u);
  EXPECT_EQ(dispatch(both, 2, "EXTR3:VAL?", answer), scpiUndefinedHeader);
}

// ---- errors: each command changes nothing and queues its code

struct ErrorCase {
  std::string command;
  int         code;
};

std::vector<ErrorCase> errorCases() {
  std::string values141 = "1";
  for (int i = 1; i < 141; ++i) values141 += ",1";
  // Limits are tested after rounding: 0.4 becomes 0, below the least multiplier; 9999.5 becomes
  // 10000, above the most; 9998.5 becomes 9999, one too many for the start delay. In a DATA list a
  // bad value may come after good ones, which must not have been written. The -221 rows want a
  // timer period, and this fixture has no timer.
  return {
      {"FOO", -113},                 {"CH1:ENTRY:FOO 1,1", -113},    {"*RST?", -113},
      {"MULT", -109},                {"CH1:ENTR 5", -109},           {"CH1:ENTR? ", -109},
      {"CH1:ENTR 5,1,2", -108},      {"*IDN? 1", -108},              {"MULT? 2", -108},
      {"CH2:DATA " + values141, -108},
      {"MULT abc", -104},            {"MULT 1.2.3", -104},           {"CH1:ENTR \"5\",1", -104},
      {"MULT MINI", -104},           {"CH1:ENTR 1,MAXI", -104},      {"CH1:DATA 1,INF", -104},
      {"MULT 5MS", -138},            {"CH1:ENTR 1,4S", -138},        {"CH1:DATA 1,2,3US", -138},
      {"MULT 0.4", -222},            {"MULT 9999.5", -222},          {"CH1:ENTR 0,9998.5", -222},
      {"CH1:DATA 1,2,MIN,9999.5", -222},
      {"CH1:TIME 1,5MS", -221},      {"CH1:TIME? 1", -221},          {"TIM:PER?", -221},
      {"MMEM:LOAD x.dat", -104},     {"MULT \"3\"", -104},
      {"MULT 0", -222},              {"MULT 10000", -222},           {"MULT -1", -222},
      {"CH1:ENTR 140,1", -222},      {"CH1:ENTR -1,1", -222},        {"CH1:ENTR 0,9999", -222},
      {"CH1:ENTR 0,-1", -222},       {"CH1:ENTR 1,10000", -222},     {"CH1:ENTR 1,-9999", -222},
      {"CH1:ENTR 1,99999999999999999999", -222},
      {"CH1:ENTR? 140", -222},
      {"CH1:DATA 1,2,10000,4", -222}, {"CH2:DATA 9999", -222},        {"KEY Bogus", -222},
      {"CH3:ENTR 1,1", -114},        {"CH0:DATA?", -114},
      {"MULT 1,", -102},             {"\x01\x02\x7f", -102},          {"MMEM:LOAD \"x", -102},
      {"MMEM:LOAD \"../x.dat\"", -257}, {"MMEM:STOR \"a/b\"", -257},   {"MMEM:STOR \"..\"", -257},
      {"MMEM:LOAD \"\"", -257},      {"MMEM:STOR \"" + std::string(256, 'a') + "\"", -257},
  };
}

TEST_F(Scpi, ErrorsChangeNothingAsOneTable) {
  for (const ErrorCase& k : errorCases()) {
    fillDistinct();
    cursorCell = 17;
    clearRemoteStatus(session);
    State before = state();
    EXPECT_EQ(run(k.command), "") << k.command;
    EXPECT_TRUE(same(before, state())) << k.command;
    std::string error = run("SYST:ERR?");
    // Only the code is compared, not the text after the comma; the second SYST:ERR? makes sure
    // that the command queued one error and no more.
    EXPECT_EQ(error.substr(0, error.find(',')), std::to_string(k.code)) << k.command << " -> " << error;
    EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"") << k.command;
    EXPECT_EQ(bioskey(1), 0) << k.command;   // no key reached the keyboard
  }
}

TEST_F(Scpi, AFailedCommandLeavesTheRestOfTheMessageGoing) {
  // A failed query adds no empty answer: of FOO? and MULT? only the 7 comes back, and it is the
  // value of the command after the refused MULT 0.
  EXPECT_EQ(run("MULT 0;MULT 7;FOO?;MULT?"), "7");
  EXPECT_EQ(run("SYST:ERR?;SYST:ERR?;SYST:ERR?"), "-222,\"Data out of range\";-113,\"Undefined header\";0,\"No error\"");
}

TEST_F(Scpi, TheSeventeenthErrorReplacesTheLastWithOverflow) {
  // The sixteenth error differs from the rest, so it can be seen that it is the one lost: the
  // seventeenth puts -350 in its place and the first fifteen stay.
  for (int i = 0; i < 17; ++i) run(i == 15 ? "MULT 0" : "FOO");
  std::vector<std::string> errors;
  for (int i = 0; i < 17; ++i) errors.push_back(run("SYST:ERR?"));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(errors[i], "-113,\"Undefined header\"") << i;
  EXPECT_EQ(errors[15], "-350,\"Queue overflow\"");
  EXPECT_EQ(errors[16], "0,\"No error\"");
}

TEST_F(Scpi, EventStatusByErrorClassReadAndCleared) {
  run("FOO;MULT 0");
  EXPECT_EQ(run("*ESR?"), std::to_string((1 << 5) | (1 << 4)));
  EXPECT_EQ(run("*ESR?"), "0");
  run("FOO");
  run("*CLS");
  EXPECT_EQ(run("*ESR?;SYST:ERR?"), "0;0,\"No error\"");
}

TEST_F(Scpi, ErrorTextsKeepTheirQuotesWhole) {
  // The name is no"such.dat, its quote doubled in the command; the error text has to double it
  // again, or a client would see the string end inside the name.
  run("MMEM:LOAD \"no\"\"such.dat\"");
  std::string error = run("SYST:ERR?");
  EXPECT_EQ(error.rfind("-256,\"File name not found;no\"\"such.dat: ", 0), 0u) << error;
  EXPECT_EQ(error.back(), '"');
}

}  // namespace

namespace {

// ---- data files of the working directory

class ScpiFiles : public Scpi {
 protected:
  void SetUp() override {
    Scpi::SetUp();
    // From here on the test works in a directory of its own; a failure stops SetUp(), and gtest
    // then skips the test body, so its files are not written elsewhere.
    ASSERT_TRUE(scratch.enter());
    dir = scratch.path();
  }
  void TearDown() override { scratch.remove(); }
  static void write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string read(const std::string& name) { return readAll(name); }
  std::string errorCode() {
    std::string e = run("SYST:ERR?");
    return e.substr(0, e.find(','));
  }
  ScratchDir scratch;
  std::string dir;
};

std::string readlink_s(const char* path) {
  char target[4096];
  // readlink() adds no end mark, so the string is made with the returned length; a failure gives
  // an empty string.
  ssize_t n = readlink(path, target, sizeof target);
  return n < 0 ? std::string() : std::string(target, size_t(n));
}

// a store's new file before it is put in place: ".zotrel-<pid>-<n>.tmp"
bool isTemporary(const std::filesystem::path& p) {
  std::string n = p.filename().string();
  return n.rfind(".zotrel-", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0;
}

// a data file whose entry 5 of ch1 is value, the rest the start table, multiplier 3
std::string dataFile(const std::string& entry5 = "6") {
  std::string t = "ZOTREL DATA FILE\r\n3\t\t;wait\r\n0\t0\t;0\r\n";
  for (int j = 1; j < entryCount; ++j) t += (j == 5 ? entry5 : "1") + "\t1\t;" + std::to_string(j) + "\r\n";
  return t;
}

TEST_F(ScpiFiles, StoreWritesWhatTheSaverWritesAndLoadReadsItBack) {
  fillDistinct();
  EXPECT_EQ(run("MMEM:STOR \"A.DAT\";SYST:ERR?"), "0,\"No error\"");
  ASSERT_EQ(savePatternFile("F10.DAT"), 0);
  EXPECT_EQ(read("A.DAT"), read("F10.DAT"));
  State stored = state();
  // Clearing the table first makes the load do the work: what compares equal afterwards came from
  // the file, the multiplier included.
  resetPatternTable();
  uint64_t generation = screenGeneration();
  EXPECT_EQ(run("MMEM:LOAD \"A.DAT\";SYST:ERR?"), "0,\"No error\"");
  EXPECT_TRUE(same(stored, state()));
  EXPECT_NE(screenGeneration(), generation);   // redrawn
}

TEST_F(ScpiFiles, StoreReplacesADataFileAndKeepsItsMode) {
  write("B.DAT", dataFile());
  // The store writes a new file and puts it in this one's place, so the mode has to be carried
  // over; 0640 shows that it was.
  ASSERT_EQ(chmod("B.DAT", 0640), 0);
  fillDistinct();
  run("MMEM:STOR \"B.DAT\"");
  EXPECT_EQ(errorCode(), "0");
  EXPECT_NE(read("B.DAT"), dataFile());
  ASSERT_EQ(savePatternFile("F10.DAT"), 0);
  EXPECT_EQ(read("B.DAT"), read("F10.DAT"));
  struct stat st;
  ASSERT_EQ(stat("B.DAT", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// the file open on the returned descriptor, held for the rest of the process as the program
// holds its own: its inode stays taken, so that no later file of the suite is taken for it
int heldForGood(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  holdFile(fd);
  return fd;
}

// A client reads and replaces only a ZOTREL data file of this user's that the program does not
// hold. Whatever else a name is, a load answers as for a name not there, the same code and the
// same text: a client learns nothing of files that are not its business.
TEST_F(ScpiFiles, OnlyOwnDataFilesAreReadAndAllElseReadsAsMissing) {
  // A file that may be read; link.dat leads to it and is refused all the same, so what counts is
  // the name itself and not its target.
  write("good.dat", dataFile());
  ASSERT_EQ(symlink("good.dat", "link.dat"), 0);
  ASSERT_EQ(symlink("../outside.dat", "escape.dat"), 0);
  // Opening a FIFO to read waits for a writer unless told not to, so a load that merely opened the
  // name would hang here.
  ASSERT_EQ(mkfifo("fifo.dat", 0600), 0);
  ASSERT_EQ(mkdir("directory.dat", 0700), 0);
  write("header.dat", "NOT A DATA FILE\r\n1\r\n");
  write("longer.dat", "ZOTREL DATA FILE, and more\r\n1\r\n");
  write(".profile", "PATH=/tmp/evil:$PATH\n");
  write("held.dat", dataFile());
  ASSERT_GE(heldForGood("held.dat"), 0);
  std::vector<std::string> refused = {"none.dat", "link.dat", "escape.dat", "fifo.dat", "directory.dat",
                                      "header.dat", "longer.dat", ".profile", "held.dat"};
  if (geteuid() == 0) {   // another user's data file needs the right to give it away
    write("foreign.dat", dataFile());
    ASSERT_EQ(chown("foreign.dat", 65534, 65534), 0);
    refused.push_back("foreign.dat");
  }
  for (const std::string& name : refused) {
    fillDistinct();
    State before = state();
    run("MMEM:LOAD \"" + name + "\"");
    std::string error = run("SYST:ERR?");
    EXPECT_EQ(error, "-256,\"File name not found;" + name + ": no ZOTREL data file of this user's by that name\"")
        << name;
    EXPECT_TRUE(same(before, state())) << name;
  }
  write("range.dat", dataFile("10000"));   // a data file of ours keeps the reason it is refused
  run("MMEM:LOAD \"range.dat\"");
  EXPECT_EQ(run("SYST:ERR?"), "-250,\"Mass storage error;range.dat: a number out of range\"");
  run("MMEM:LOAD \"good.dat\"");
  EXPECT_EQ(errorCode(), "0");
  EXPECT_EQ(run("CH1:ENTR? 5"), "6");
}

struct StoreCase {
  const char* what;
  const char* name;
  bool        replaced;
};

// the first line decides: the header alone, as the saver writes it, with LF or at the end
TEST_F(ScpiFiles, StoreReplacesOnlyAFileWhoseFirstLineIsTheHeader) {
  // more.dat and short.dat are one letter longer and one shorter than the header; second.dat has
  // an empty first line before it. Written in binary, so each has the line end that is given.
  const std::pair<const char*, const char*> files[] = {
      {"crlf.dat", "ZOTREL DATA FILE\r\n1\r\n"}, {"lf.dat", "ZOTREL DATA FILE\n1\n"},
      {"bare.dat", "ZOTREL DATA FILE"},          {"more.dat", "ZOTREL DATA FILES\r\n"},
      {"lower.dat", "zotrel data file\r\n"},     {"blank.dat", " ZOTREL DATA FILE\r\n"},
      {"short.dat", "ZOTREL DATA FIL"},          {"empty.dat", ""},
      {"second.dat", "\r\nZOTREL DATA FILE\r\n"}};
  const StoreCase cases[] = {{"CR LF", "crlf.dat", true},           {"LF", "lf.dat", true},
                             {"the end of the file", "bare.dat", true}, {"more on the line", "more.dat", false},
                             {"another case", "lower.dat", false},  {"a blank first", "blank.dat", false},
                             {"shorter", "short.dat", false},        {"empty", "empty.dat", false},
                             {"on the second line", "second.dat", false}};
  for (const auto& [name, text] : files) write(name, text);
  ASSERT_EQ(savePatternFile("F10.DAT"), 0);
  for (const StoreCase& k : cases) {
    std::string before = read(k.name);
    std::string error = run(std::string("MMEM:STOR \"") + k.name + "\";SYST:ERR?");
    if (k.replaced) {
      EXPECT_EQ(error, "0,\"No error\"") << k.what;
      EXPECT_EQ(read(k.name), read("F10.DAT")) << k.what;
    } else {
      EXPECT_EQ(error.substr(0, 5), "-257,") << k.what << ": " << error;
      EXPECT_EQ(read(k.name), before) << k.what;
    }
  }
}

TEST_F(ScpiFiles, RefusedStoresChangeNothingAsOneTable) {
  write("target.dat", dataFile());
  ASSERT_EQ(symlink("target.dat", "store-link.dat"), 0);
  ASSERT_EQ(symlink("missing.dat", "dangling.dat"), 0);
  ASSERT_EQ(mkfifo("fifo.dat", 0600), 0);
  ASSERT_EQ(mkdir("directory.dat", 0700), 0);
  write(".profile", "PATH=/tmp/evil:$PATH\n");
  write("authorized_keys", "ssh-ed25519 AAAA the owner's key\n");
  write("held.dat", dataFile());
  ASSERT_GE(heldForGood("held.dat"), 0);
  std::vector<std::string> names = {"store-link.dat", "dangling.dat", "fifo.dat", "directory.dat", ".profile",
                                    "authorized_keys", "held.dat"};
  if (geteuid() == 0) {
    write("foreign.dat", dataFile());
    ASSERT_EQ(chown("foreign.dat", 65534, 65534), 0);
    names.push_back("foreign.dat");
  }
  // Kept for regular files only, and by symlink_status(), which does not follow links: reading the
  // FIFO would block, and the links are looked at by themselves below.
  std::vector<std::pair<std::string, std::string>> before;
  for (const std::string& name : names)
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(name))) before.push_back({name, read(name)});
  fillDistinct();
  for (const std::string& name : names) {
    run("MMEM:STOR \"" + name + "\"");
    EXPECT_EQ(run("SYST:ERR?"), "-257,\"File name error;" + name +
                                    ": exists and is not replaced (only a ZOTREL data file of this user's that ZOTREL "
                                    "does not hold is)\"")
        << name;
  }
  for (const auto& [name, text] : before) EXPECT_EQ(read(name), text) << name;
  EXPECT_EQ(readlink_s("store-link.dat"), "target.dat");
  EXPECT_EQ(readlink_s("dangling.dat"), "missing.dat");
  EXPECT_EQ(read("target.dat"), dataFile());   // not written through the link
  struct stat st;
  EXPECT_EQ(lstat("fifo.dat", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(lstat("missing.dat", &st), -1);   // nor made where the dangling link leads
  run("MMEM:STOR \"sub/x.dat\"");
  EXPECT_EQ(errorCode(), "-257");
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_FALSE(isTemporary(e.path())) << e.path();   // no temporary left
}

// What the name leads to when the new file is put in place is what was checked when the
// store began: a name that was free is not taken over another's file that came meanwhile, and
// a data file swapped for another file meanwhile is not replaced.
TEST_F(ScpiFiles, TheNameChangedDuringAStoreIsLeftAsItIsNow) {
  // Opened for writing while the name is free; nothing stands there until writePatternFile() puts
  // the finished file in place, so another file can come in between.
  TextFile* fresh = textOpenHere("new.dat", "wt");
  ASSERT_NE(fresh, nullptr);
  write("new.dat", "came meanwhile\n");
  EXPECT_EQ(writePatternFile(fresh), 3);
  EXPECT_EQ(textLastError(), EPERM);
  EXPECT_EQ(read("new.dat"), "came meanwhile\n");

  write("swapped.dat", dataFile());
  TextFile* checked = textOpenHere("swapped.dat", "wt");
  ASSERT_NE(checked, nullptr);
  write("other", "another file\n");
  // rename() puts another file under the name, a different inode from the one checked when the
  // store was opened; the store ends with 3 and EPERM and leaves it.
  ASSERT_EQ(rename("other", "swapped.dat"), 0);
  EXPECT_EQ(writePatternFile(checked), 3);
  EXPECT_EQ(textLastError(), EPERM);
  EXPECT_EQ(read("swapped.dat"), "another file\n");

  ASSERT_EQ(mkdir("sub", 0700), 0);   // the directory opened is the one written, whatever the name's cwd later is
  ASSERT_EQ(chdir("sub"), 0);
  write("same.dat", dataFile());
  TextFile* here = textOpenHere("same.dat", "wt");
  ASSERT_NE(here, nullptr);
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(writePatternFile(here), 0);
  // dataFile() has the multiplier 3 and entry 5 at 6, the table in memory the start values, so
  // different bytes prove that the store reached sub/same.dat.
  EXPECT_NE(read("sub/same.dat"), dataFile());
  EXPECT_EQ(read("sub/same.dat").rfind("ZOTREL DATA FILE\r\n", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists("same.dat"));
  for (const auto& e : std::filesystem::recursive_directory_iterator("."))
    EXPECT_FALSE(isTemporary(e.path())) << e.path();
}

// A name of up to 255 bytes stores, whether new or replacing, by MMEMory and by f10's saver
// alike: the new file beside it has a name of its own length, whatever the name's.
TEST_F(ScpiFiles, NamesUpTo255BytesStoreAndLoad) {
  fillDistinct();
  ASSERT_EQ(savePatternFile("F10.DAT"), 0);
  // 255 bytes is the longest name; a temporary made by adding .tmp to the name itself would pass
  // that from 252 on, so the lengths near the end matter most.
  for (size_t length : {1u, 200u, 249u, 250u, 251u, 252u, 253u, 254u, 255u}) {
    std::string name(length - 1, 'n');
    name = "L" + name;
    for (int round = 0; round < 2; ++round) {   // new, then replaced
      EXPECT_EQ(run("MMEM:STOR \"" + name + "\";SYST:ERR?"), "0,\"No error\"") << length << " round " << round;
      EXPECT_EQ(read(name), read("F10.DAT")) << length;
    }
    EXPECT_EQ(run("MMEM:LOAD \"" + name + "\";SYST:ERR?"), "0,\"No error\"") << length;
    std::string saved = "S" + std::string(length - 1, 's');
    EXPECT_EQ(savePatternFile(saved.c_str()), 0) << length;
    EXPECT_EQ(savePatternFile(saved.c_str()), 0) << length << " replaced";
    EXPECT_EQ(read(saved), read("F10.DAT")) << length;
  }
  for (const auto& e : std::filesystem::directory_iterator(".")) EXPECT_FALSE(isTemporary(e.path())) << e.path();
}

// A name with a control character is refused before anything is looked up or made: -257.
TEST_F(ScpiFiles, NamesWithControlCharactersAreRefused) {
  fillDistinct();
  for (const char* name : {"a\x01b.dat", "tab\tname", "esc\x1b[2J", "del\x7f", "\x1f", "cr\r"}) {
    run(std::string("MMEM:STOR \"") + name + "\"");
    EXPECT_EQ(errorCode(), "-257") << "STOR " << name;
    // A load is refused with -257 like the store, where a plain name that is not there would give
    // -256.
    run(std::string("MMEM:LOAD \"") + name + "\"");
    EXPECT_EQ(errorCode(), "-257") << "LOAD " << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(".")) << "nothing made";
}

// One rule says which names a client may give, for MMEMory's commands and the opens alike: a
// name the rule refuses is never looked up (EINVAL), whatever stands in the directory.
TEST(ScpiFileNames, OnePlainNameRuleAsOneTable) {
  // The edges: 255 bytes pass and 256 do not, 0x20 passes and 0x1F and 0x7F do not, bytes from
  // 0x80 up pass, and . and .. are refused while ... is a name like any other.
  const struct {
    std::string name;
    bool        plain;
  } cases[] = {
      {"ZOTREL.DAT", true},  {"a", true},         {std::string(255, 'a'), true}, {".hidden", true},
      {"...", true},         {"", false},         {".", false},                  {"..", false},
      {"a/b", false},        {"/etc/x", false},   {"../x.dat", false},           {"x/", false},
      {std::string(256, 'a'), false},             {std::string("a\0b", 3), false},
      {"a\x01b", false},     {"\t", false},       {"line\n", false},             {"\x1b[2J", false},
      {"del\x7f", false},    {"\x1f", false},     {"\x20", true},                {"~", true},
      {"\xc3\xa9t\xc3\xa9", true},                {"\x80\xff", true},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(plainFileName(k.name), k.plain) << k.name;
    // Plain names are not opened, since a write could make a file; a name with a NUL is skipped
    // because c_str() would end at it and hand over the plain name a.
    if (k.plain || k.name.find('\0') != std::string::npos) continue;
    for (const char* mode : {"rt", "wt"}) {
      EXPECT_EQ(textOpenHere(k.name.c_str(), mode), nullptr) << k.name << " " << mode;
      EXPECT_EQ(textLastError(), EINVAL) << k.name << " " << mode;
    }
  }
}

// ---- numbers, ranges, times and the compound rule on the commands

struct FormCase {
  const char* command;
  const char* query;
  const char* answer;
};

// Gives the commands a timer period of 1 ms, so that times are allowed and can be worked out by
// hand: a unit is as many ms as the multiplier.
class ScpiForms : public Scpi {
 protected:
  void SetUp() override {
    Scpi::SetUp();
    resetRuns();
    timerMode = 1;
    timerPeriodMs = 1.0L;   // no thread: the period asked for at /T
  }
  void TearDown() override {
    resetRuns();
    timerMode = 0;
    timerPeriodMs = 0.0L;
  }
};

TEST_F(ScpiForms, NumbersRangesUnitsAndPathsAsOneTable) {
  // With the multiplier 2 a unit is 2 ms: 6 ms is 3 units, and 5 ms, 2.5 units, rounds to 3 as
  // well. A time keeps an entry's mark: -2 becomes a marked 7, read back as -6. INIT behind
  // TRIG:SOUR names nothing under TRIG and is therefore taken from the root.
  const FormCase cases[] = {
      {"MULT 5.0", "MULT?", "5"},                 {"MULT 1E1", "MULT?", "10"},
      {"MULT +7", "MULT?", "7"},                  {"MULT 2.5", "MULT?", "3"},
      {"MULT 3.4999", "MULT?", "3"},              {"MULT .5", "MULT?", "1"},
      {"MULT MIN", "MULT?", "1"},                 {"MULT maximum", "MULT?", "9999"},
      {"MULT 12;MULT DEF", "MULT?", "1"},
      {"CH1:ENTR 1.0,4.0", "CH1:ENTR? 1", "4"},   {"CH1:ENTR 1,MAX", "CH1:ENTR? 1", "9999"},
      {"CH1:ENTR 0,MAX", "CH1:ENTR? 0", "9998"},  {"CH1:ENTR 2,MIN", "CH1:ENTR? 2", "1"},
      {"CH1:ENTR 0,7;ENTR 0,DEF", "CH1:ENTR? 0", "0"}, {"CH2:ENTR 5,-2.5", "CH2:ENTR? 5", "-3"},
      {"CH1:DATA 1.0,2.0,3.0,4.0", "CH1:ENTR? 1;ENTR? 2;ENTR? 3", "2;3;4"},
      {"CH2:DATA 0,MAX,DEF,1E3", "CH2:ENTR? 1;ENTR? 2;ENTR? 3", "9999;1;1000"},
      // the compound rule: the path of the command before, a leading ':' back to the root
      {"CH1:ENTR 1,4;ENTR 2,6", "CH1:ENTR? 1;ENTR? 2", "4;6"},
      {"CH2:ENTR 1,9;*CLS;ENTR 3,8", "CH2:ENTR? 3", "8"},
      {"CH2:ENTR 1,3;:MULT 4", "MULT?;:CH2:ENTR? 1", "4;3"},
      {"TRIG:SOUR BUS;SLOP NEG", "TRIG:SOUR?;SLOP?", "BUS;NEG"},
      {"TRIG:SOUR BUS;INIT", "RUN?", "ARMED,0,0"},   // a header that names nothing in the path, from the root
      {"BURS:COUN 4.5", "BURS:COUN?", "5"},       {"BURS:COUN MIN", "BURS:COUN?", "1"},
      {"BURS:COUN MAX", "BURS:COUN?", "2147483647"}, {"BURS:COUN 3;COUN DEF", "BURS:COUN?", "INF"},
      {"BURS:NCYC 6", "BURS:COUN?;NCYC?", "6;6"}, {"BURS:NCYC INF", "BURS:NCYC?", "INF"},
      {"BURS:STAT OFF", "BURS:STAT?", "0"},       {"BURS:STAT 0;STAT ON", "BURS:STAT?", "1"},
      {"OUTP 0.0", "OUTP?", "0"},                 {"OUTP 1E0", "OUTP?", "1"},
      {"TRIG:DEL 5MS", "TRIG:DEL?", "0.005"},     {"TRIG:DEL 5 us", "TRIG:DEL?", "5e-06"},
      {"TRIG:DEL 1E-3", "TRIG:DEL?", "0.001"},    {"TRIG:DEL 250000000NS", "TRIG:DEL?", "0.25"},
      {"TRIG:DEL 2 S", "TRIG:DEL?", "2"},         {"TRIG:DEL MAX", "TRIG:DEL?", "1000"},
      {"TRIG:DEL 3;DEL DEF", "TRIG:DEL?", "0"},   {"TRIG:DEL MIN", "TRIG:DEL?", "0"},
      {"TRIG:TIM 0.5", "TRIG:TIM?", "0.5"},       {"TRIG:TIM DEF", "TRIG:TIM?", "1"},
      {"TRIG:SOUR TIM", "TRIG:SOUR?", "TIM"},     {"TRIG:SOUR TIMER", "TRIG:SOUR?", "TIM"},
      {"", "TIM:PER?", "0.001"},
      {"MULT 2;:CH1:TIME 1,6MS", "CH1:ENTR? 1;TIME? 1", "3;0.006"},
      {"MULT 2;:CH1:TIME 1,5MS", "CH1:ENTR? 1", "3"},   // 2.5 periods of 2 ms: half away from zero
      {"CH1:TIME 1,0.0014", "CH1:ENTR? 1", "1"},  {"CH1:TIME 1,MAX", "CH1:ENTR? 1", "9999"},
      {"CH1:TIME 0,MAX", "CH1:ENTR? 0", "9998"},  {"CH1:TIME 0,0", "CH1:ENTR? 0", "0"},
      {"CH2:TIME 0,7 ms", "CH2:TIME? 0", "0.007"},
      {"CH1:ENTR 4,-2;TIME 4,7MS", "CH1:ENTR? 4;TIME? 4", "-6;0.007"},   // the REPT mark kept, over 7 now
  };
  for (const FormCase& k : cases) {
    // Each row sets up and takes down for itself, so run settings such as the count do not carry
    // over; gtest's own calls around the test do the same once more.
    SetUp();
    clearRemoteStatus(session);
    EXPECT_EQ(run(k.command), "") << k.command;
    EXPECT_EQ(run(k.query), k.answer) << k.command << " / " << k.query;
    EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"") << k.command;
    TearDown();
  }
}

struct RunSettings {
  RunFigures f;
  // Compares the settings field by field and leaves out how far the run has come; a setting added
  // to RunFigures has to be added here too to be watched.
  bool operator==(const RunSettings& o) const {
    return f.state == o.f.state && f.countSet == o.f.countSet && f.burstOn == o.f.burstOn && f.source == o.f.source &&
           f.slope == o.f.slope && f.delayNs == o.f.delayNs && f.timerNs == o.f.timerNs && f.outputOn == o.f.outputOn &&
           f.continuous == o.f.continuous;
  }
};

TEST_F(ScpiForms, TheLeastTimerIntervalIsARunAndOneTick) {
  // The 0 at the end of each list is the mark. Ch1 lasts 2 + 1 units, so the least interval is 2 x
  // 3 + 1 = 7 ticks of 1 ms; with the multiplier 3 it is 2 x 9 + 1 = 19.
  run("CH1:DATA 0,2,1,0;:CH2:DATA 1,1,0;:BURS:COUN 2");   // 2 cycles of 3 ticks of 1 ms
  EXPECT_EQ(run("TRIG:TIM MIN;TIM?"), "0.007");
  EXPECT_EQ(run("TRIG:TIM 7MS;TIM?;:SYST:ERR?"), "0.007;0,\"No error\"");
  EXPECT_EQ(run("MULT 3;:TRIG:TIM MIN;TIM?"), "0.019");
  EXPECT_EQ(run("TRIG:SOUR TIM;:INIT;:RUN?;SYST:ERR?"), "ARMED,0,0;0,\"No error\"");
}

struct RefusedCase {
  const char* setup;     // what the case needs first
  const char* command;
  int         code;
};

TEST_F(ScpiForms, RefusedNumbersAndTimesChangeNothingAsOneTable) {
  // The rows with a setup break a state that was good: without a count the source TIMer cannot be
  // armed, and MULT 2 makes the run 2 x 6 + 1 = 13 ms, longer than the 7 ms set. Times round to
  // units first: 9.9985 s is 9999, one above the delay's 9998.
  const RefusedCase cases[] = {
      {"", "TRIG:DEL -1", -222},          {"", "TRIG:DEL 1001", -222},      {"", "TRIG:DEL 1000.001", -222},
      {"", "TRIG:DEL 5KS", -131},         {"", "TRIG:DEL 1 E", -131},       {"", "TRIG:DEL ON", -104},
      {"", "TRIG:DEL \"1\"", -104},       {"", "TRIG:DEL", -109},           {"", "TRIG:DEL 1,2", -108},
      {"", "TRIG:TIM 0", -222},           {"", "TRIG:TIM -1MS", -222},      {"", "TRIG:TIM 1001", -222},
      {"", "TRIG:TIM 6.9MS", -222},       // a run of 2 x 3 ticks of 1 ms and a tick is 7 ms
      {"", "TRIG:TIM FAST", -104},        {"", "BURS:COUN 0.4", -222},      {"", "BURS:COUN 2147483647.5", -222},
      {"", "BURS:COUN 5MS", -138},        {"", "BURS:COUN ALL", -104},      {"", "BURS:NCYC 0", -222},
      {"", "BURS:STAT 2", -222},          {"", "BURS:STAT MAYBE", -104},    {"", "BURS:STAT 1S", -138},
      {"", "OUTP 1.5", -222},             {"", "INIT:CONT -0.6", -222},
      {"TRIG:SOUR TIM;:BURS:COUN INF", "INIT", -221},   // the source TIMer needs a counted run
      {"TRIG:SOUR TIM;TIM 7MS;:MULT 2", "INIT", -222},  // the run is longer now than the interval
      {"", "CH1:TIME 1,0.4MS", -222},     {"", "CH1:TIME 1,10", -222},      {"", "CH1:TIME 0,9.9985", -222},
      {"", "CH1:TIME 1,-1", -222},        {"", "CH1:TIME 140,1MS", -222},   {"", "CH1:TIME 1,1MIN", -131},
      {"", "CH1:TIME 1,OFF", -104},       {"", "CH3:TIME 1,1MS", -114},     {"", "CH1:TIME? 140", -222},
      {"", "CH1:ENTR 1,2;ENTR 1,MAXI", -104},   // in the path of the command before, refused as there
  };
  for (const RefusedCase& k : cases) {
    SetUp();
    // a 3-tick cycle, a count of 2, the source BUS, armed
    fillDistinct();
    run("MULT 1;:CH1:DATA 0,2,1,0;:CH2:DATA 1,1,0;:BURS:COUN 2;:TRIG:SOUR BUS;DEL 0.2;TIM 0.5;:INIT");
    run(k.setup);
    std::string command = k.command;
    size_t compound = command.find(';');
    if (compound != std::string::npos) {   // the first part is setup too; the second is refused
      // The first part runs before the snapshot; when the whole command runs later it writes the
      // same 2 again, so only the refused part could make a difference.
      run(command.substr(0, compound));
    }
    // Cleared after the setup, so that the one error found below is the refused command's own.
    clearRemoteStatus(session);
    State before = state();
    RunSettings settings{runFigures()};
    EXPECT_EQ(run(command), "") << command;
    std::string error = run("SYST:ERR?");
    EXPECT_EQ(error.substr(0, error.find(',')), std::to_string(k.code)) << command << " -> " << error;
    EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"") << command;
    EXPECT_TRUE(same(before, state())) << command;
    EXPECT_TRUE(settings == RunSettings{runFigures()}) << command;
    TearDown();
  }
}

}  // namespace
