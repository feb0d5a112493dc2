// The "data=" field: its state table, what it shows at row 1 columns 72..80, and the commit.
#include <gtest/gtest.h>
#include <string>

#include "app/numericEntry.h"
#include "app/shell.h"
#include "display/screenFrame.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/hosts/none/noneHost.h"
#include "platform/machine/host.h"
#include "platform/machine/textscreen.h"
#include "tests/support/systemReset.h"

namespace {

// row 1, columns 72..80 as text
std::string field() {
  std::string s;
  for (int column = 72; column <= 80; ++column) s += static_cast<char>(textCells[0][column - 1].code);
  return s;
}

class NumericEntry : public HeadlessSystemTest {
 protected:
  // feeds the keys, checking each result; returns the last
  int16_t type(const std::string& keys) {
    int16_t result = -1;
    for (unsigned char k : keys) result = numericEntryKey(k);
    return result;
  }
};

// ---- the state table: (character codes) -> result, open or closed, digits held, field shown
struct Row { const char* keys; int16_t result; int16_t active; const char* digits; const char* shown; };

TEST_F(NumericEntry, StateTable) {
  const Row rows[] = {
    {"7", 0, 1, "7", "data=7   "},
    {"12345", 0, 1, "2345", "data=2345"},            // the last four digits typed
    {"12345\r", 1, 0, "2345", "         "},          // RETURN with digits: commit
    {"0005\r", 1, 0, "0005", "         "},
    {"1\b", 0, 1, "", "data=    "},                   // BS removes the last digit
    {"12\b", 0, 1, "1", "data=1   "},
    {"1\b\b", 0, 1, "", "data=    "},                 // BS on an empty field: nothing
    {"1\b\b\r", 0, 0, "", "         "},               // RETURN without digits: no commit
    {"12\x1b", 0, 0, "", "         "},                // ESC abandons the digits
    {"12a\t \x01\xff[]", 0, 1, "12", "data=12  "},    // any other code is swallowed while open
    {"\b", 2, 0, "", "         "},                    // closed: not for the field
    {"\x1b", 2, 0, "", "         "},
    {"\r", 2, 0, "", "         "},
    {"a", 2, 0, "", "         "},
    {"", 2, 0, "", "         "},                      // "" stands for the code 0
  };
  for (const Row& r : rows) {
    SetUp();
    std::string keys = r.keys[0] == '\0' ? std::string(1, '\0') : std::string(r.keys);
    EXPECT_EQ(type(keys), r.result) << "keys " << ::testing::PrintToString(keys);
    EXPECT_EQ(entryActive, r.active) << "keys " << ::testing::PrintToString(keys);
    if (r.active) {
      EXPECT_EQ(entryLength, static_cast<int16_t>(std::string(r.digits).size()));
      EXPECT_STREQ(entryBuffer, r.digits);
    }
    EXPECT_EQ(field(), r.shown) << "keys " << ::testing::PrintToString(keys);
  }
}

TEST_F(NumericEntry, FieldAttributes) {
  type("42");
  for (int column = 72; column <= 76; ++column) EXPECT_EQ(textCells[0][column - 1].attr, 526) << column;
  EXPECT_EQ(textCells[0][76].attr, 515);
  EXPECT_EQ(textCells[0][77].attr, 515);
  EXPECT_EQ(textCells[0][78].attr, normalAttribute) << "the rest of the line erased";
  type("\r");
  for (int column = 72; column <= 80; ++column) EXPECT_EQ(textCells[0][column - 1].attr, normalAttribute) << column;
}

TEST_F(NumericEntry, EveryDigitOpensTheField) {
  for (char d = '0'; d <= '9'; ++d) {
    SetUp();
    EXPECT_EQ(numericEntryKey(static_cast<uint8_t>(d)), 0);
    EXPECT_EQ(entryActive, 1);
    EXPECT_EQ(field(), std::string("data=") + d + "   ");
  }
}

// ---- commits: (entry, digits) -> held value; a value out of range stores nothing
struct Commit { int16_t entry; int16_t held; const char* digits; int16_t expected; };

TEST_F(NumericEntry, CommitRanges) {
  const Commit commits[] = {
    {0, 17, "2345", 2345},  {5, 17, "2345", 2344},
    {0, 17, "0005", 5},     {5, 17, "0005", 4},
    {0, 17, "0", 0},        {5, 17, "0", 17},       {139, 17, "0000", 17},
    {0, 17, "9999", 17},    {5, 17, "9999", 9998},  {0, 17, "9998", 9998},
    {5, ~7, "12", 11},      {5, ~7, "0", ~7},       {139, ~0, "1", 0},
  };
  for (int channel = 0; channel < channelCount; ++channel)
    for (const Commit& c : commits) {
      SetUp();
      PatternTable[c.entry][channel].store(c.held);
      PatternTable[c.entry][1 - channel].store(123);
      cursorCell = static_cast<int16_t>(channel * entryCount + c.entry);
      channelState[0].store(1);
      channelState[1].store(1);
      ASSERT_EQ(type(std::string(c.digits) + "\r"), 1);
      commitEntry(static_cast<int16_t>(channel), c.entry);
      EXPECT_EQ(PatternTable[c.entry][channel].load(), c.expected)
          << "ch" << channel + 1 << " entry " << c.entry << " digits " << c.digits;
      EXPECT_EQ(PatternTable[c.entry][1 - channel].load(), 123);
      EXPECT_EQ(channelState[0].load(), 1) << "a commit does not restart the cycle";
      EXPECT_EQ(channelState[1].load(), 1);
      EXPECT_EQ(entryActive, 0);
    }
}

TEST_F(NumericEntry, ContentsKeptAfterCloseUntilTheNextDigit) {
  type("123\r");
  EXPECT_EQ(entryLength, 3);
  EXPECT_STREQ(entryBuffer, "123");
  type("9");
  EXPECT_EQ(entryLength, 1);
  EXPECT_STREQ(entryBuffer, "9");
}

}  // namespace
