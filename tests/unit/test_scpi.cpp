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
#include "support/screenSetup.h"
#include "tests/support/mainFlow.h"

namespace {

// ---- syntax

struct ParseCase {
  const char* text;
  int         result;
  // Compared, like the two members after it, only in rows whose result is 0. It is the header
  // without its leading colon and question mark; params gives each parameter's type and its text
  // with the quotes taken off.
  const char* header;
  bool        query;
  std::vector<std::pair<ScpiType, std::string>> params;
};

TEST(ScpiSyntax, CommandsAsOneTable) {
  using T = ScpiType;
  // Only a whole number with an optional sign is typed as a number; 1.5 and S-PageUp come out as
  // words, and a command that wants a number refuses them later. In a string a doubled quote
  // stands for one, so "a ""b"".dat" gives a "b".dat, and a semicolon inside is kept.
  const ParseCase cases[] = {
      {"*IDN?", 0, "*IDN", true, {}},
      {":CH2:ENTR 5,-3", 0, "CH2:ENTR", false, {{T::number, "5"}, {T::number, "-3"}}},
      {"  chan1:data   1 , +2,3  ", 0, "chan1:data", false, {{T::number, "1"}, {T::number, "+2"}, {T::number, "3"}}},
      {"MMEM:LOAD \"a \"\"b\"\".dat\"", 0, "MMEM:LOAD", false, {{T::string, "a \"b\".dat"}}},
      {"MMEM:LOAD 'x;y'", 0, "MMEM:LOAD", false, {{T::string, "x;y"}}},
      {"KEY S-PageUp", 0, "KEY", false, {{T::word, "S-PageUp"}}},
      {"KEY [", 0, "KEY", false, {{T::word, "["}}},
      {"MULT 1.5", 0, "MULT", false, {{T::word, "1.5"}}},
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
    // ASSERT, because the loop below indexes k.params by the size of c.params.
    ASSERT_EQ(c.params.size(), k.params.size()) << k.text;
    for (size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(c.params[i].type, k.params[i].first) << k.text << " parameter " << i;
      EXPECT_EQ(c.params[i].text, k.params[i].second) << k.text << " parameter " << i;
    }
  }
}

TEST(ScpiSyntax, NumbersSaturateFarOutsideEveryRange) {
  ScpiCommand c;
  // Too many digits for 64 bits: the value stops at the limit with its sign kept instead of
  // wrapping, so a later range check still refuses it. The same command is parsed into three times
  // and params[0] is the newest value, so parseCommand starts its parameters afresh.
  ASSERT_EQ(parseCommand("MULT 99999999999999999999999", c), 0);
  EXPECT_EQ(c.params[0].number, scpiNumberLimit);
  ASSERT_EQ(parseCommand("MULT -99999999999999999999999", c), 0);
  EXPECT_EQ(c.params[0].number, -scpiNumberLimit);
  // Leading zeros don't make it octal, which would give -34.
  ASSERT_EQ(parseCommand("MULT -0042", c), 0);
  EXPECT_EQ(c.params[0].number, -42);
}

TEST(ScpiSyntax, MessagesSplitAtSemicolonsOutsideQuotes) {
  // The parts are views and not copies, so the message must outlive them; here it is a literal.
  // Blank parts, as between two semicolons or after the last, are dropped, and the second call
  // shows that old parts are cleared.
  std::vector<std::string_view> parts;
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
  // The number read at #, or 1 where none is written, as CH:ENTR shows. Not compared where the
  // pattern has no # or the row doesn't match.
  int         suffix;
};

TEST(ScpiSyntax, HeaderFormsAsOneTable) {
  // A mnemonic is taken in its capitals or in full, whatever the case, and at no length between:
  // CH and channel match CHannel, CHAN doesn't. A part in brackets may be left out but not
  // repeated, and the question mark has to agree.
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
    // Not initialised: it is read only for a row that should match, and only when the pattern has
    // a #.
    int suffixes[scpiMaxSuffixes];
    EXPECT_EQ(matchHeader(k.pattern, c, suffixes) == 1, k.matches) << k.pattern << " / " << k.written;
    if (k.matches && std::strchr(k.pattern, '#')) {
      EXPECT_EQ(suffixes[0], k.suffix) << k.written;
    }
  }
}

// ---- commands on the system

struct State {
  // All members are int16_t, so the struct has no padding and same() may compare it as raw bytes.
  // A wider member could bring padding bytes into that comparison.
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
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) {
      // Entry 5 of ch2 gets 35 + 1000 + 1 = 1036. With entries up to 139 the ch1 values end below
      // ch2's first, so a mix-up of entry or channel shows. Every thirteenth entry is complemented
      // to a negative, as 92 to -93 at entry 13 of ch1; entry 0 is left out of that because it
      // takes no negative value.
      int16_t v = int16_t(e * 7 + c * 1000 + 1);
      PatternTable[e][c].store(e != 0 && e % 13 == 0 ? int16_t(~v) : v);
    }
  // Differs from the 0 that *RST leaves, so a reset multiplier shows in state().
  clockMultiplier.store(4);
}

class Scpi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setHost(&testHost);
    openTestScreen();
  }
  void SetUp() override {
    // gtest builds a new fixture for each test, but the table, sequencer, cursor and timer mode
    // are globals and would carry over. The drawing comes after the resets, so that the picture
    // agrees with the values a test starts from.
    resetMainFlow();
    resetPatternTable();
    resetSequencer();
    cursorCell = 0;
    timerMode = 0;
    drawScreen();
    session = RemoteSession{1, {}, 0};
  }
  // Gives back only the joined answers of the queries. Errors go to the session's queue, so a test
  // reads them with SYST:ERR?, which also takes them off.
  std::string run(const std::string& message) { return runRemoteMessage(session, message); }
  RemoteSession session;
};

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

TEST_F(Scpi, EntriesInTheDataFileEncoding) {
  // Entry 0 is held as written, the others one lower: 1 as 0, 0 as -1, -5 as -6. The query adds
  // the one back, so it answers the number that was written.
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
  // The values fill the entries from 0 on: entry 0 holds 7, entry 1 holds 1 - 1 = 0, entry 2 holds
  // 0 - 1 = -1 and entry 3 holds -3 - 1 = -4.
  EXPECT_EQ(run("CH2:DATA 7,1,0,-3"), "");
  EXPECT_EQ(PatternTable[0][1].load(), 7);
  EXPECT_EQ(PatternTable[1][1].load(), 0);
  EXPECT_EQ(PatternTable[2][1].load(), -1);
  EXPECT_EQ(PatternTable[3][1].load(), -4);
  EXPECT_EQ(PatternTable[4][1].load(), untouched);
  // One value for each entry, equal to its index, so a list shifted by one would not read back
  // alike.
  std::string all = "0";
  for (int e = 1; e < entryCount; ++e) all += "," + std::to_string(e);
  EXPECT_EQ(run("CH1:DATA " + all), "");
  EXPECT_EQ(run("CH1:DATA?"), all);
  EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"");
}

// the same picture as the keys that make the same change
TEST_F(Scpi, AnEntryIsRedrawnAsTheKeysRedrawIt) {
  fillDistinct();
  // With 140 entries to a channel, cell 145 is entry 5 of ch2, the one read as PatternTable[5][1]
  // below. The cursor isn't set again before the remote command, so both pictures are drawn for
  // the same cell.
  cursorCell = 145;
  drawScreen();
  setShiftState(0);
  for (int i = 0; i < 3; ++i) runCommandKey(scanRollUp, 1, 5);
  // Copied out, because the second half draws over the same text screen and graphics plane.
  std::vector<std::string> byKeys;
  for (int row = 1; row <= textRows; ++row) byKeys.push_back(textRowUtf8(row));
  std::vector<uint8_t> planeByKeys(&graphicsPlane[0][0], &graphicsPlane[0][0] + sizeof graphicsPlane);
  int16_t held = PatternTable[5][1].load();

  fillDistinct();
  drawScreen();
  // held + 1 undoes the holding one lower, so the command stores just what the keys left.
  EXPECT_EQ(run("CH2:ENTR 5," + std::to_string(held + 1)), "");
  for (int row = 1; row <= textRows; ++row) EXPECT_EQ(textRowUtf8(row), byKeys[row - 1]) << "row " << row;
  EXPECT_EQ(0, std::memcmp(planeByKeys.data(), graphicsPlane, sizeof graphicsPlane));
}

TEST_F(Scpi, RestartAndResetRestartTheCycle) {
  outputEnabled.store(1);
  for (int i = 0; i < 50; ++i) sequencerTick(0);
  // Unless ch1 has left state 0 here, the zero after REST would prove nothing.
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
  // Put back to 0, since outputEnabled is a global that later tests share.
  outputEnabled.store(0);
}

TEST_F(Scpi, SummaryIsWhatTheStatusShows) {
  // 417 is 139 * 3, the multiplier. The third number is 0 while timerMode is 0, and with a period
  // of 0.5 ms it is 417 * 0.5 = 208.5. Setting entry 1 of ch1 to 0 changes only the fourth number.
  EXPECT_EQ(run("MULT 3;SUMM?"), "139,417,0,139,139");
  EXPECT_EQ(run("CH1:ENTR 1,0;SUMM?"), "139,417,0,0,139");
  timerMode = 1;
  long double saved = timerPeriodMs;
  timerPeriodMs = 0.5L;
  EXPECT_EQ(run("SUMM?"), "139,417,208.5,0,139");
  timerPeriodMs = saved;
  timerMode = 0;
  EXPECT_EQ(run("TIM?"), "0,0,0,0,0");
}

TEST_F(Scpi, KeyGoesThroughTheKeyboard) {
  EXPECT_EQ(run("KEY S-PageUp"), "");
  // bioskey(1) looks at the next key and leaves it, bioskey(0) takes it, so the same code comes
  // twice. The high byte is the scan code and the low byte the character: 0x0737 below is scan
  // code 0x07 with '7', while the other keys here have a low byte of 0.
  int key = bioskey(1);
  EXPECT_EQ(key, 0x3600);
  EXPECT_EQ(bioskey(0), 0x3600);
  // bioskey(2) reports the shift state, which the S- of the name has set along with the key.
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
// A row is a header pattern, its parameter form and the function called. The second row repeats a
// header that an earlier table answers, to show which of the two wins.
const ScpiRow extraRows[] = {{"EXTRa#:VALue?", "a*", extraValue}, {"*IDN?", "", extraValue}};
const ScpiTable extraCommands = {extraRows, 2};

TEST_F(Scpi, AnotherTableIsSearchedAfterTheInstruments) {
  const ScpiTable* const both[] = {&scpiCommonTable, &instrumentCommands, &extraCommands};
  auto dispatch = [&](const ScpiTable* const* tables, int count, const char* text, std::string& answer) {
    ScpiCommand c;
    EXPECT_EQ(parseCommand(text, c), 0) << text;
    // The suffixes start at 1, the number that a header without one stands for; EXTR3 puts its 3
    // in the first place.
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
  // The count of 2 leaves extraCommands out of the same array, so its header is unknown.
  EXPECT_EQ(dispatch(both, 2, "EXTR3:VAL?", answer), scpiUndefinedHeader);
}

// ---- errors: each command changes nothing and queues its code

struct ErrorCase {
  std::string command;
  int         code;
};

std::vector<ErrorCase> errorCases() {
  // 141 values, one more than a channel has entries.
  std::string values141 = "1";
  for (int i = 1; i < 141; ++i) values141 += ",1";
  // Entry 0 takes 0 to 9998, the others -9998 to 9999, and several rows stand one step outside. In
  // CH1:DATA 1,2,10000,4 only the third value is bad, yet the first two may not be written either,
  // so a list has to be checked whole before the table is touched.
  return {
      {"FOO", -113},                 {"CH1:ENTRY:FOO 1,1", -113},    {"*RST?", -113},
      {"MULT", -109},                {"CH1:ENTR 5", -109},           {"CH1:ENTR? ", -109},
      {"CH1:ENTR 5,1,2", -108},      {"*IDN? 1", -108},              {"MULT? 2", -108},
      {"CH2:DATA " + values141, -108},
      {"MULT abc", -104},            {"MULT 1.5", -104},             {"CH1:ENTR \"5\",1", -104},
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
    // Refilled for each row, with the cursor away from its start, so that a reset to the defaults
    // would differ from the state before.
    fillDistinct();
    cursorCell = 17;
    // Empties the queue, so the first error read is this command's, and the second query shows
    // that it queued just one.
    clearRemoteStatus(session);
    State before = state();
    EXPECT_EQ(run(k.command), "") << k.command;
    EXPECT_TRUE(same(before, state())) << k.command;
    std::string error = run("SYST:ERR?");
    EXPECT_EQ(error.substr(0, error.find(',')), std::to_string(k.code)) << k.command << " -> " << error;
    EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"") << k.command;
    EXPECT_EQ(bioskey(1), 0) << k.command;   // no key reached the keyboard
  }
}

TEST_F(Scpi, AFailedCommandLeavesTheRestOfTheMessageGoing) {
  // The refused MULT 0 doesn't keep MULT 7 from running, and FOO? leaves no empty place in the
  // answer.
  EXPECT_EQ(run("MULT 0;MULT 7;FOO?;MULT?"), "7");
  EXPECT_EQ(run("SYST:ERR?;SYST:ERR?;SYST:ERR?"), "-222,\"Data out of range\";-113,\"Undefined header\";0,\"No error\"");
}

TEST_F(Scpi, TheSeventeenthErrorReplacesTheLastWithOverflow) {
  // The queue holds 16. The sixteenth error alone is a -222, so its absence below shows that the
  // seventeenth wrote over that place and the 15 before it were kept.
  for (int i = 0; i < 17; ++i) run(i == 15 ? "MULT 0" : "FOO");
  std::vector<std::string> errors;
  for (int i = 0; i < 17; ++i) errors.push_back(run("SYST:ERR?"));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(errors[i], "-113,\"Undefined header\"") << i;
  EXPECT_EQ(errors[15], "-350,\"Queue overflow\"");
  EXPECT_EQ(errors[16], "0,\"No error\"");
}

TEST_F(Scpi, EventStatusByErrorClassReadAndCleared) {
  run("FOO;MULT 0");
  // -113 is in the class that sets bit 5 and -222 in the one that sets bit 4: 32 + 16 = 48. The
  // first read clears the register, hence the 0 from the second.
  EXPECT_EQ(run("*ESR?"), std::to_string((1 << 5) | (1 << 4)));
  EXPECT_EQ(run("*ESR?"), "0");
  run("FOO");
  run("*CLS");
  EXPECT_EQ(run("*ESR?;SYST:ERR?"), "0;0,\"No error\"");
}

TEST_F(Scpi, ErrorTextsKeepTheirQuotesWhole) {
  // The file name is no"such.dat. The error text is itself a quoted string, so the quote is
  // doubled again in the answer, and the last character has to be the closing quote.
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
    std::string base = (std::filesystem::temp_directory_path() / "zotrel-scpi-files.XXXXXX").string();
    // mkdtemp writes the name it makes over the XXXXXX, so it needs a writable buffer that ends in
    // a NUL.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name.data();
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // MMEMory names are taken in the working directory, so the whole process moves there; previous
    // is the way back for TearDown.
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    // Out of the directory before it is removed, so that the process isn't left in one that is
    // gone.
    ASSERT_EQ(chdir(previous), 0);
    std::filesystem::remove_all(dir);
  }
  static void write(const std::string& name, const std::string& text) {
    // Binary, so CR LF is written as given. The stream is a temporary and closes at the end of the
    // statement, so the file is complete on return.
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string errorCode() {
    std::string e = run("SYST:ERR?");
    return e.substr(0, e.find(','));
  }
  std::string dir;
  char previous[4096];
};

std::string readlink_s(const char* path) {
  char target[4096];
  ssize_t n = readlink(path, target, sizeof target);
  // readlink puts no NUL at the end, hence the length. A path that is no link gives an empty
  // string.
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
  // entry5 is the number as written in the file, so the default 6 is held as 5, and the 1 of the
  // other entries as 0.
  for (int j = 1; j < entryCount; ++j) t += (j == 5 ? entry5 : "1") + "\t1\t;" + std::to_string(j) + "\r\n";
  return t;
}

TEST_F(ScpiFiles, StoreWritesWhatTheSaverWritesAndLoadReadsItBack) {
  fillDistinct();
  EXPECT_EQ(run("MMEM:STOR \"A.DAT\";SYST:ERR?"), "0,\"No error\"");
  ASSERT_EQ(savePatternFile("F10.DAT"), 0);
  EXPECT_EQ(read("A.DAT"), read("F10.DAT"));
  State stored = state();
  // Without the reset the load would have nothing to change, and the comparison below would pass
  // by itself.
  resetPatternTable();
  uint64_t generation = screenGeneration();
  EXPECT_EQ(run("MMEM:LOAD \"A.DAT\";SYST:ERR?"), "0,\"No error\"");
  EXPECT_TRUE(same(stored, state()));
  EXPECT_NE(screenGeneration(), generation);   // redrawn
}

TEST_F(ScpiFiles, StoreReplacesADataFileAndKeepsItsMode) {
  write("B.DAT", dataFile());
  // 0640 rather than a common creation mode such as 0644 or 0600, so a new file put in place with
  // a mode of its own would be noticed.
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
  write("good.dat", dataFile());
  ASSERT_EQ(symlink("good.dat", "link.dat"), 0);
  ASSERT_EQ(symlink("../outside.dat", "escape.dat"), 0);
  // Opening a FIFO to read without O_NONBLOCK waits for a writer, so a load that did so would hang
  // the test.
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
  // An entry takes at most 9999. The header, the owner and the kind of file are right, so the
  // error comes from reading the numbers: -250 and not -256.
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
  // The table isn't changed after this, so one saved file is the reference for all the rows that
  // replace.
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
  std::vector<std::pair<std::string, std::string>> before;
  // symlink_status doesn't follow links, so the links, the FIFO and the directory are left out;
  // reading the FIFO here would block.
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
  // Opening and writing are separate calls, which lets the test change the name between them; a
  // single MMEM:STOR leaves it no such gap.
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
  // rename puts another file under the name in one step. The name still exists, so a check for
  // existence alone would not notice.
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
  for (size_t length : {1u, 200u, 249u, 250u, 251u, 252u, 253u, 254u, 255u}) {
    // length - 1 letters and a first one make up the length, so 1 gives just L. 255 bytes is the
    // longest name common Linux file systems take, which leaves no room for a suffix on it.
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
    // Reading the code also takes it off the queue, so the LOAD below is judged by its own error.
    EXPECT_EQ(errorCode(), "-257") << "STOR " << name;
    run(std::string("MMEM:LOAD \"") + name + "\"");
    EXPECT_EQ(errorCode(), "-257") << "LOAD " << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(".")) << "nothing made";
}

// One rule says which names a client may give, for MMEMory's commands and the opens alike: a
// name the rule refuses is never looked up (EINVAL), whatever stands in the directory.
TEST(ScpiFileNames, OnePlainNameRuleAsOneTable) {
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
    // A name with a NUL would reach textOpenHere cut short by c_str, here as "a", which is a plain
    // name. Plain names are skipped because opening one for writing could make a file, and this
    // test has no directory of its own.
    if (k.plain || k.name.find('\0') != std::string::npos) continue;
    for (const char* mode : {"rt", "wt"}) {
      EXPECT_EQ(textOpenHere(k.name.c_str(), mode), nullptr) << k.name << " " << mode;
      EXPECT_EQ(textLastError(), EINVAL) << k.name << " " << mode;
    }
  }
}

}  // namespace
