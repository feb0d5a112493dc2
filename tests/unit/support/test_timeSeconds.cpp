// Instants as text: every nanosecond digit kept both ways, which a double would lose.
#include <gtest/gtest.h>

#include <string>

#include "platform/support/timeSeconds.h"

TEST(TimeSeconds, DigitsReadToTheNanosecond) {
  struct Case {
    const char* text;
    uint64_t    ns;
  };
  // These values need 61 bits and a double holds 53: near 1.8e9 seconds neighbouring doubles are
  // about 238 ns apart. An exponent moves the point, so 17978171521234567.89e-7 is
  // 1797817152.123456789. The last row is 2^63 - 1 ns, the largest instant taken.
  const Case cases[] = {
      {"1797817152.123456789", 1797817152123456789ULL},
      {"1797817152.000000001", 1797817152000000001ULL},   //a double would read ...152.0000000
      {"+1797817152", 1797817152000000000ULL},
      {"1797817152.", 1797817152000000000ULL},
      {".5", 500000000ULL},
      {"0.000000001", 1},
      {"1.797817152123456789E9", 1797817152123456789ULL},
      {"17978171521234567.89e-7", 1797817152123456789ULL},
      {"1797817152123456789E-9", 1797817152123456789ULL},
      {"1797817152.1234567894", 1797817152123456789ULL},  //past the ninth digit: rounded half up
      {"1797817152.1234567895", 1797817152123456790ULL},
      {"0.0000000004", 0},
      {"1797817152.5 S", 1797817152500000000ULL},
      {"1797817152.5s", 1797817152500000000ULL},
      {"0001797817152.5", 1797817152500000000ULL},
      {"9223372036.854775807", 9223372036854775807ULL},
  };
  for (const Case& c : cases) {
    // 7 is no row's answer, so a call that returned 0 without writing would show.
    uint64_t ns = 7;
    EXPECT_EQ(parseSecondsNs(c.text, ns), 0) << c.text;
    EXPECT_EQ(ns, c.ns) << c.text;
  }
}

TEST(TimeSeconds, NoInstantIsRefusedAndLeavesTheValue) {
  // 9223372036.854775808 is 2^63 ns, one more than the largest instant taken above.
  for (const char* text : {"", "-1", "-0.5", "abc", "1.2.3", "1e", "1e+", "1797817152 MS", "9223372036.854775808",
                           "1e20", "12x", "1797817152.5 S S", "0x10"}) {
    uint64_t ns = 7;
    EXPECT_EQ(parseSecondsNs(text, ns), 1) << text;
    EXPECT_EQ(ns, 7u) << text;
  }
}

TEST(TimeSeconds, TextHasEveryDigitAndReadsBackAlike) {
  EXPECT_EQ(secondsNsText(1797817152000000001ULL), "1797817152.000000001");
  EXPECT_EQ(secondsNsText(0), "0.000000000");
  EXPECT_EQ(signedSecondsNsText(-1500000000), "-1.500000000");
  // The whole seconds are 0 here, so the sign can't come from them and has to be put in front on
  // its own.
  EXPECT_EQ(signedSecondsNsText(-1), "-0.000000001");
  for (uint64_t ns : {1ULL, 999999999ULL, 1797817152123456789ULL, 9223372036854775807ULL}) {
    uint64_t back = 0;
    ASSERT_EQ(parseSecondsNs(secondsNsText(ns), back), 0);
    EXPECT_EQ(back, ns);
  }
}
