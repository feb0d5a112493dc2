// The command line's effect on the shell's state: the /T period and its limits, data files.
#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "pattern/patternTable.h"
#include "tests/support/systemReset.h"

namespace {

// One conversion to try: result is what timerPeriodFromText returns, 0 for taken and 1 for
// refused. value is compared only when result is 0, so the 0 in the refused rows is a filler and
// not an expected period.
struct Period { const char* text; int16_t result; long double value; };

TEST(TimerPeriod, ConversionAndLimits) {
  // The values carry the L suffix because they are compared exactly in long double. Text after the
  // number is ignored, so "3e+" reads as 3, while "0x10" stops after its 0 and is then refused as
  // below the lowest period. "20.000000000000001" would round to exactly 20 in a double and pass;
  // it is refused only while the conversion keeps extended precision.
  const Period periods[] = {
    {"2.5", 0, 2.5L},     {"0.1", 0, 0.1L},      {"20", 0, 20.0L},   {"20.0", 0, 20.0L},
    {"5ms", 0, 5.0L},     {" 7", 0, 7.0L},       {"+3", 0, 3.0L},    {"1e1", 0, 10.0L},
    {"0.10", 0, 0.1L},    {"1.0x", 0, 1.0L},
    {"20.01", 1, 0},      {"0.09", 1, 0},        {"0", 1, 0},        {"abc", 1, 0},
    {"-5", 1, 0},         {"nan", 1, 0},         {"NaN(1)", 1, 0},   {"-nan", 1, 0},
    {"inf", 1, 0},        {"-inf", 1, 0},        {"", 1, 0},         {"1e999", 1, 0},
    {"0.0999999999999999999", 1, 0},             {"20.000000000000001", 1, 0},
    // decimal only, up to the first character that does not fit: hexadecimal reads as 0
    {"0x10", 1, 0},       {"0x1p-3", 1, 0},      {"0X14", 1, 0},     {"infinity", 1, 0},
    {".5", 0, 0.5L},      {"2.", 0, 2.0L},       {"5e-1", 0, 0.5L},  {"1E1ms", 0, 10.0L},
    {"3e", 0, 3.0L},      {"3e+", 0, 3.0L},      {"4.e0x", 0, 4.0L}, {"\t+6", 0, 6.0L},
    {".", 1, 0},          {"-.", 1, 0},          {"+", 1, 0},        {"e5", 1, 0},
  };
  for (const Period& p : periods) {
    // -1 lies outside the accepted 0.1 to 20, so a refusal that wrote to the period would show.
    long double period = -1.0L;
    EXPECT_EQ(timerPeriodFromText(p.text, &period), p.result) << "\"" << p.text << "\"";
    if (p.result == 0) EXPECT_EQ(period, p.value) << "\"" << p.text << "\"";
    else EXPECT_EQ(period, -1.0L) << "\"" << p.text << "\" leaves the period alone";
  }
}

TEST(TimerPeriod, LimitsHeldInExtendedPrecision) {
  EXPECT_EQ(lowestPeriodMs, 0.1L);
  // The double nearest to 0.1 lies slightly above it. With that as the limit, the text "0.1" read
  // in extended precision would fall below it and be refused.
  EXPECT_NE(lowestPeriodMs, static_cast<long double>(0.1)) << "not the double nearest to 0.1";
  EXPECT_EQ(highestPeriodMs, 20.0L);
  EXPECT_EQ(defaultPeriodMs, 10.0L);
}

class Arguments : public SystemTest {};

TEST_F(Arguments, TimerOptionSetsTheModeAndTheLaterPeriodWins) {
  // Without a number /T takes the default of 10 ms; the calls below then replace it one after the
  // other, with no reset between them.
  processArgument("/T");
  EXPECT_EQ(timerMode, 1);
  EXPECT_EQ(timerPeriodMs, 10.0L);
  processArgument("/t2.5");
  EXPECT_EQ(timerPeriodMs, 2.5L);
  processArgument("/T0.1");
  EXPECT_EQ(timerPeriodMs, 0.1L);
  EXPECT_EQ(dataFileGiven, 0);
}

TEST_F(Arguments, DataFilesLoadInOrderIntoTheSameTable) {
  // a name beginning with "/" is an option, so the files are named from their directory
  std::filesystem::path old = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back before the last checks.
  std::filesystem::current_path(ZOTREL_FIXTURES "/cli");
  processArgument("a.dat");
  EXPECT_EQ(dataFileGiven, 1);
  EXPECT_EQ(clockMultiplier.load(), 4);
  EXPECT_EQ(PatternTable[0][0].load(), 3);
  EXPECT_EQ(PatternTable[2][0].load(), -5);
  processArgument("b.dat");
  std::filesystem::current_path(old);
  EXPECT_EQ(clockMultiplier.load(), 6);
  EXPECT_EQ(PatternTable[0][0].load(), 1);
  EXPECT_EQ(PatternTable[1][1].load(), 8);
  // The second file overwrites only the entries it reaches: -5 from a.dat is still there, so
  // loading must not clear the table first.
  EXPECT_EQ(PatternTable[2][0].load(), -5) << "b.dat does not reach entry 2";
  EXPECT_EQ(timerMode, 0);
}

using ArgumentsDeathTest = Arguments;

TEST_F(ArgumentsDeathTest, ExitCodes) {
  // The "threadsafe" style runs the test program afresh for each child instead of going on from a
  // bare fork, which matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(processArgument("/?"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(processArgument("?anything"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(processArgument("/X"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(processArgument("/"), ::testing::ExitedWithCode(1), "");
  // A period that timerPeriodFromText refuses ends the program with code 1, as an unknown option
  // does.
  EXPECT_EXIT(processArgument("/Tnan"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(processArgument("/T20.01"), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(processArgument("no-such-file.dat"), ::testing::ExitedWithCode(1), "");
}

}  // namespace
