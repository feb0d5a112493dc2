// The platform's settings from the environment: defaults, good values, and every bad one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "boot/config.h"
#include "boot/config.cpp"  // boot's sources go into the program only, not into a library

namespace {

// The names cleared around each test. A setting that is read but not listed here could come in
// from the developer's shell and change a result, or stay set from one test to the next, so a new
// setting has to be added here too.
const char* const variables[] = {"ZOTREL_DISPLAY", "ZOTREL_SCALE", "ZOTREL_SERIAL", "ZOTREL_PARPORT",
                                 "ZOTREL_GPIO", "ZOTREL_VCD", "ZOTREL_PORTLOG", "ZOTREL_TIMER_CLOCK",
                                 "ZOTREL_PIC_MASKS", "ZOTREL_KEYS", "ZOTREL_HARDCOPY", "ZOTREL_STATS",
                                 "ZOTREL_TIMER_CATCHUP", "ZOTREL_TIMER_SPIN", "ZOTREL_TIMER_CPU",
                                 "ZOTREL_SCPI_IDLE", "ZOTREL_RECORD_MAX", "ZOTREL_ALLOW", "ZOTREL_MDNS",
                                 "ZOTREL_VCD_TIMESCALE", "ZOTREL_VCD_GTKW", "ZOTREL_HTTP_TOKEN"};

class ConfigFromEnvironment : public ::testing::Test {
 protected:
  // Removing a variable that is not set is no error, so this can run at any time. The tests with
  // tables also call it between their cases.
  void SetUp() override {
    for (const char* v : variables) unsetenv(v);
  }
  // Clearing afterwards as well keeps the last test's values from other tests that run in the same
  // process.
  void TearDown() override { SetUp(); }
};

TEST_F(ConfigFromEnvironment, Defaults) {
  Config c;
  std::string message;
  // parseConfig returns 0 for success and 1 for a refusal, with the reason in message. ASSERT
  // stops here, since the fields mean little after a refusal.
  ASSERT_EQ(parseConfig(c, message), 0) << message;
  EXPECT_EQ(c.display, Display::automatic);
  EXPECT_EQ(c.scale, 0);   // the window chooses the largest that fits
  EXPECT_FALSE(c.timerClock19968);
  EXPECT_EQ(c.slaveMask, 0);
  EXPECT_EQ(c.masterMask, 0);
  EXPECT_EQ(c.hardcopy, "zotrel-copy-%d.png");
  EXPECT_TRUE(c.keys.empty() && c.vcd.empty() && c.portLog.empty() && c.serial.empty() && c.parport.empty() &&
              c.gpio.empty() && c.stats.empty());
  // One millisecond in nanoseconds; the variable itself is given in milliseconds.
  EXPECT_EQ(c.timerCatchupNs, 1000000u);
  EXPECT_EQ(c.timerSpin, TimerSpin::automatic);
  // -1 stands for no CPU chosen. It cannot be confused with a setting, as the text "-1" is
  // refused.
  EXPECT_EQ(c.timerCpu, -1);
  EXPECT_EQ(c.scpiIdleMs, 600000u);   // ten minutes
}

TEST_F(ConfigFromEnvironment, ScpiIdleInSecondsToTheMillisecond) {
  // Seconds become whole milliseconds, so "0.25" gives 250. 604800 seconds, seven days, is the
  // highest value taken; the table of bad values has 604801.
  const std::pair<const char*, uint64_t> good[] = {
      {"0", 0}, {"1", 1000}, {"0.25", 250}, {"2.5", 2500}, {"600", 600000}, {"604800", 604800000}};
  for (const auto& [text, ms] : good) {
    // The last argument, 1, lets setenv replace the value of the case before, so this loop needs
    // no clearing.
    setenv("ZOTREL_SCPI_IDLE", text, 1);
    Config c;
    std::string message;
    ASSERT_EQ(parseConfig(c, message), 0) << text << ": " << message;
    EXPECT_EQ(c.scpiIdleMs, ms) << text;
  }
}

TEST_F(ConfigFromEnvironment, AllowListParsedIntoPrefixes) {
  Config c;
  std::string message;
  ASSERT_EQ(parseConfig(c, message), 0) << message;
  EXPECT_TRUE(c.allow.empty()) << "unset: any peer";
  setenv("ZOTREL_ALLOW", "192.168.5.0/24,10.1.2.3,fd00::/8,::1", 1);
  ASSERT_EQ(parseConfig(c, message), 0) << message;
  ASSERT_EQ(c.allow.size(), 4u);
  EXPECT_EQ(c.allow[0].family, AF_INET);
  EXPECT_EQ(c.allow[0].bits, 24);
  EXPECT_EQ(c.allow[1].bits, 32);
  EXPECT_EQ(c.allow[2].family, AF_INET6);
  EXPECT_EQ(c.allow[2].bits, 8);
  EXPECT_EQ(c.allow[3].bits, 128);
  // A /24 leaves the last byte to the hosts, and here that byte is 1. The list is refused instead
  // of being silently masked to 192.168.5.0.
  setenv("ZOTREL_ALLOW", "192.168.5.1/24", 1);
  EXPECT_EQ(parseConfig(c, message), 1);
  // The whole text is compared, so a change to the wording or to the example in it has to be made
  // here as well.
  EXPECT_EQ(message, "ZOTREL_ALLOW=\"192.168.5.1/24\": \"192.168.5.1/24\" has bits set past its prefix (the network is "
                     "192.168.5.0/24); the form is addresses and prefixes, comma-separated, as 192.168.5.0/24,fd00::/8,::1");
}

TEST_F(ConfigFromEnvironment, MdnsInstanceNameIsOneLabelOfUtf8) {
  // A null fault marks a name that must be accepted; otherwise fault is a piece of the expected
  // message.
  struct Case { const char* name; const char* fault; };
  // The limit counts bytes, not characters, because a DNS label holds at most 63 of them: the
  // digits are tried at 63 and at 64. The two bytes c2 85 are well-formed UTF-8 for U+0085, so
  // that name has to fail as a control character and not as bad encoding.
  const Case cases[] = {
      {"Bench 3", nullptr},
      {"ZOTREL \xe5\x8f\xb0 #2", nullptr},                        // UTF-8 beyond ASCII
      {"\xf0\x9f\x94\x8c", nullptr},                                 // four bytes
      {"123456789012345678901234567890123456789012345678901234567890123", nullptr},   // 63 bytes
      {"1234567890123456789012345678901234567890123456789012345678901234", "at most 63 bytes"},
      {"bad\xff", "not UTF-8"},
      {"\xc0\xa0", "not UTF-8"},                                     // an overlong blank
      {"\xe0\x80\xa0", "not UTF-8"},
      {"\xed\xa0\x80", "not UTF-8"},                                 // a surrogate
      {"\xf4\x90\x80\x80", "not UTF-8"},                             // past U+10FFFF
      {"cut\xe5\x8f", "not UTF-8"},
      {"tab\there", "control character"},
      {"del\x7f", "control character"},
      {"c1\xc2\x85", "control character"},
  };
  for (const Case& k : cases) {
    setenv("ZOTREL_MDNS", k.name, 1);
    Config c;
    std::string message;
    if (!k.fault) {
      EXPECT_EQ(parseConfig(c, message), 0) << k.name << ": " << message;
      EXPECT_EQ(c.mdnsName, k.name);
    } else {
      EXPECT_EQ(parseConfig(c, message), 1) << k.name;
      EXPECT_NE(message.find(k.fault), std::string::npos) << message;
      // A refused name must not be left in the settings.
      EXPECT_TRUE(c.mdnsName.empty());
    }
  }
}

TEST_F(ConfigFromEnvironment, TimerCatchUpSpinAndCpu) {
  // Each case states all three timer results, so setting one variable also proves that the other
  // setting keeps its default.
  struct Case {
    const char* variable;
    const char* value;
    uint64_t catchupNs;
    TimerSpin spin;
    uint64_t spinNs;
  };
  // The two variables have different units: catch-up is in milliseconds, so "2.5" is 2500000 ns,
  // and spin is in microseconds, so "40" is 40000 ns. A spin of "0" is a fixed spin of no length,
  // which is kept apart from "off".
  const Case cases[] = {
      {"ZOTREL_TIMER_CATCHUP", "0", 0, TimerSpin::automatic, 0},
      {"ZOTREL_TIMER_CATCHUP", "2.5", 2500000, TimerSpin::automatic, 0},
      {"ZOTREL_TIMER_CATCHUP", "0.05", 50000, TimerSpin::automatic, 0},
      {"ZOTREL_TIMER_CATCHUP", "1000", 1000000000, TimerSpin::automatic, 0},
      {"ZOTREL_TIMER_SPIN", "off", 1000000, TimerSpin::off, 0},
      {"ZOTREL_TIMER_SPIN", "auto", 1000000, TimerSpin::automatic, 0},
      {"ZOTREL_TIMER_SPIN", "40", 1000000, TimerSpin::fixed, 40000},
      {"ZOTREL_TIMER_SPIN", "0", 1000000, TimerSpin::fixed, 0},
  };
  for (const Case& k : cases) {
    // The cases change from one variable to the other. Without clearing, the catch-up of 1000 ms
    // would still be set when the spin cases expect the default.
    SetUp();
    setenv(k.variable, k.value, 1);
    Config c;
    std::string message;
    ASSERT_EQ(parseConfig(c, message), 0) << k.variable << "=" << k.value << ": " << message;
    EXPECT_EQ(c.timerCatchupNs, k.catchupNs) << k.value;
    EXPECT_EQ(c.timerSpin, k.spin) << k.value;
    EXPECT_EQ(c.timerSpinNs, k.spinNs) << k.value;
  }
  // The CPU is taken from those this process may run on, since a container or taskset can exclude
  // CPU 0 and a fixed number would then fail on some machines.
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // The search needs no upper bound: after a successful call at least one CPU is in the set.
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  setenv("ZOTREL_TIMER_CPU", std::to_string(first).c_str(), 1);
  Config c;
  std::string message;
  ASSERT_EQ(parseConfig(c, message), 0) << message;
  EXPECT_EQ(c.timerCpu, first);
}

TEST_F(ConfigFromEnvironment, GoodValues) {
  // All of these are set together, so the parse has to get through every one of them in a single
  // pass.
  setenv("ZOTREL_DISPLAY", "tty", 1);
  setenv("ZOTREL_SCALE", "3", 1);
  setenv("ZOTREL_SERIAL", "/dev/ttyUSB0", 1);
  setenv("ZOTREL_PARPORT", "/dev/parport0", 1);
  setenv("ZOTREL_GPIO", "/dev/gpiochip0:d0=17", 1);
  setenv("ZOTREL_VCD", "out.vcd", 1);
  setenv("ZOTREL_PORTLOG", "ports.log", 1);
  setenv("ZOTREL_TIMER_CLOCK", "1.9968", 1);
  // Two hexadecimal bytes in either case, the slave's mask before the master's: bF goes to
  // slaveMask and 01 to masterMask.
  setenv("ZOTREL_PIC_MASKS", "bF:01", 1);
  setenv("ZOTREL_KEYS", "k.keys", 1);
  // One %d takes the number and %% stands for a percent sign. The pattern is stored as given, with
  // the %% still doubled.
  setenv("ZOTREL_HARDCOPY", "copy-%d-100%%.png", 1);
  setenv("ZOTREL_STATS", "stats.json", 1);
  Config c;
  std::string message;
  ASSERT_EQ(parseConfig(c, message), 0) << message;
  EXPECT_EQ(c.display, Display::tty);
  EXPECT_EQ(c.scale, 3);
  EXPECT_EQ(c.serial, "/dev/ttyUSB0");
  EXPECT_EQ(c.parport, "/dev/parport0");
  EXPECT_EQ(c.gpio, "/dev/gpiochip0:d0=17");
  EXPECT_EQ(c.vcd, "out.vcd");
  EXPECT_EQ(c.portLog, "ports.log");
  EXPECT_TRUE(c.timerClock19968);
  EXPECT_EQ(c.slaveMask, 0xBF);
  EXPECT_EQ(c.masterMask, 0x01);
  EXPECT_EQ(c.keys, "k.keys");
  EXPECT_EQ(c.hardcopy, "copy-%d-100%%.png");
  EXPECT_EQ(c.stats, "stats.json");

  // Only the first element spells out std::pair; the type of the list follows from it. The same
  // Config is parsed into again, so each pass must overwrite the display of the one before.
  for (auto [value, display] : {std::pair{"sdl", Display::sdl}, {"none", Display::none}}) {
    setenv("ZOTREL_DISPLAY", value, 1);
    ASSERT_EQ(parseConfig(c, message), 0);
    EXPECT_EQ(c.display, display);
  }
  // "02" is read as decimal 2. "fit" becomes -1, which differs from the 0 of an unset scale.
  for (auto [value, scale] : {std::pair{"1", 1}, {"8", 8}, {"02", 2}, {"fit", -1}}) {
    setenv("ZOTREL_SCALE", value, 1);
    ASSERT_EQ(parseConfig(c, message), 0) << value;
    EXPECT_EQ(c.scale, scale);
  }
  // timerClock19968 is still true from the first parse, so naming the other clock has to set it
  // back to false.
  setenv("ZOTREL_TIMER_CLOCK", "2.4576", 1);
  ASSERT_EQ(parseConfig(c, message), 0);
  EXPECT_FALSE(c.timerClock19968);
}

// No message is kept with a case: the test below checks only how the message begins and that it is
// one line.
struct Bad {
  const char* variable;
  const char* value;
};

// Many rows lie just past a limit or a form that is accepted: scale 9 after 8, catch-up 1001 after
// 1000, idle 604801 after 604800. An idle time of "0.0005" seconds is half a millisecond, which a
// whole number of milliseconds cannot hold. CPU 1024 is one past the last that a cpu_set_t can
// name. A hardcopy pattern with %s or a second %d is refused because it is a format for one
// number.
const Bad badValues[] = {
    {"ZOTREL_DISPLAY", ""},        {"ZOTREL_DISPLAY", "foo"},     {"ZOTREL_DISPLAY", "SDL"},
    {"ZOTREL_ALLOW", ""},          {"ZOTREL_ALLOW", "10.1.2.3,"}, {"ZOTREL_ALLOW", "10.1.2.0/33"},
    {"ZOTREL_ALLOW", "host"},      {"ZOTREL_MDNS", ""},
    {"ZOTREL_DISPLAY", "tty "},    {"ZOTREL_SCALE", ""},          {"ZOTREL_SCALE", "0"},
    {"ZOTREL_SCALE", "abc"},       {"ZOTREL_SCALE", "99"},        {"ZOTREL_SCALE", "9"},
    {"ZOTREL_SCALE", "-2"},        {"ZOTREL_SCALE", "2x"},        {"ZOTREL_SCALE", "1.5"},
    {"ZOTREL_SCALE", "FIT"},       {"ZOTREL_SCALE", "fit "},
    {"ZOTREL_SERIAL", ""},         {"ZOTREL_PARPORT", ""},        {"ZOTREL_GPIO", ""},
    {"ZOTREL_VCD", ""},            {"ZOTREL_PORTLOG", ""},        {"ZOTREL_TIMER_CLOCK", ""},
    {"ZOTREL_TIMER_CLOCK", "3"},   {"ZOTREL_TIMER_CLOCK", "2.4"}, {"ZOTREL_TIMER_CLOCK", "1.9968MHz"},
    {"ZOTREL_PIC_MASKS", ""},      {"ZOTREL_PIC_MASKS", "zz"},    {"ZOTREL_PIC_MASKS", "00"},
    {"ZOTREL_PIC_MASKS", "0:0"},   {"ZOTREL_PIC_MASKS", "000:00"}, {"ZOTREL_PIC_MASKS", "0g:00"},
    {"ZOTREL_PIC_MASKS", "00-00"}, {"ZOTREL_PIC_MASKS", "00:00 "}, {"ZOTREL_KEYS", ""},
    {"ZOTREL_HARDCOPY", ""},       {"ZOTREL_HARDCOPY", "copy-%s.png"}, {"ZOTREL_HARDCOPY", "%d-%d.png"},
    {"ZOTREL_HARDCOPY", "copy%"},  {"ZOTREL_HARDCOPY", "%n"},     {"ZOTREL_STATS", ""},
    {"ZOTREL_TIMER_CATCHUP", ""},  {"ZOTREL_TIMER_CATCHUP", "-1"}, {"ZOTREL_TIMER_CATCHUP", "1ms"},
    {"ZOTREL_TIMER_CATCHUP", "."}, {"ZOTREL_TIMER_CATCHUP", "1001"}, {"ZOTREL_TIMER_CATCHUP", "0.0001"},
    {"ZOTREL_TIMER_CATCHUP", "1.2.3"}, {"ZOTREL_TIMER_SPIN", ""}, {"ZOTREL_TIMER_SPIN", "on"},
    {"ZOTREL_TIMER_SPIN", "AUTO"}, {"ZOTREL_TIMER_SPIN", "-5"},  {"ZOTREL_TIMER_SPIN", "2.5"},
    {"ZOTREL_TIMER_SPIN", "20001"}, {"ZOTREL_TIMER_CPU", ""},    {"ZOTREL_TIMER_CPU", "x"},
    {"ZOTREL_TIMER_CPU", "-1"},    {"ZOTREL_TIMER_CPU", "1024"}, {"ZOTREL_TIMER_CPU", "99999999999999999999"},
    {"ZOTREL_SCPI_IDLE", ""},      {"ZOTREL_SCPI_IDLE", "-1"},   {"ZOTREL_SCPI_IDLE", "10s"},
    {"ZOTREL_SCPI_IDLE", "604801"}, {"ZOTREL_SCPI_IDLE", "0.0005"}, {"ZOTREL_SCPI_IDLE", "1e3"},
    {"ZOTREL_SCPI_IDLE", "."},     {"ZOTREL_SCPI_IDLE", " 5"},
    {"ZOTREL_HTTP_TOKEN", ""},     {"ZOTREL_HTTP_TOKEN", "short"}, {"ZOTREL_HTTP_TOKEN", "with blank 1"},
    {"ZOTREL_HTTP_TOKEN", "tok&en=123"},
};

TEST_F(ConfigFromEnvironment, BadValuesAreRefusedNamingTheVariable) {
  for (const Bad& b : badValues) {
    // Only one variable is set at a time, so the refusal can come from no other.
    SetUp();
    setenv(b.variable, b.value, 1);
    Config c;
    std::string message;
    EXPECT_EQ(parseConfig(c, message), 1) << b.variable << "=" << b.value;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the variable's name.
    EXPECT_EQ(message.rfind(b.variable, 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST_F(ConfigFromEnvironment, OtherVariablesAreNotOurs) {
  // An empty value is refused for the program's own settings, so success here shows that this name
  // is not looked at.
  setenv("ZOTREL_BIN", "", 1);  // the test harness's own
  Config c;
  std::string message;
  EXPECT_EQ(parseConfig(c, message), 0) << message;
  // The name is not in the list of variables, so TearDown would leave it set.
  unsetenv("ZOTREL_BIN");
}

}  // namespace

// ZOTREL_RECORD_MAX: bytes, K, M and G of 1024; nothing else, never 0, never past 2^63
TEST_F(ConfigFromEnvironment, RecordMaxInBytesWithSuffixes) {
  // bytes is compared only when good is true.
  struct Case { const char* text; bool good; uint64_t bytes; };
  // The suffixes multiply by powers of 1024, so "2G" is 2 * 2^30 = 2147483648. 8589934591 is 2^33
  // - 1, and with G it stays 2^30 below 2^63; one more gives exactly 2^63 and is refused.
  // 18446744073709551615 would fit in 64 bits unsigned, but it is past the limit too.
  const Case cases[] = {
      {"1", true, 1}, {"4096", true, 4096}, {"64K", true, 65536}, {"64k", true, 65536}, {"100M", true, 104857600},
      {"2G", true, 2147483648ull}, {"8589934591G", true, 8589934591ull << 30},
      {"0", false, 0}, {"0K", false, 0}, {"", false, 0}, {"K", false, 0}, {"2X", false, 0}, {"-1", false, 0},
      {"1.5G", false, 0}, {"2 G", false, 0}, {" 2G", false, 0}, {"2GB", false, 0}, {"2T", false, 0},
      {"8589934592G", false, 0}, {"99999999999999999999", false, 0}, {"18446744073709551615", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 7, so an accepted text that left bytes unwritten would be noticed.
    uint64_t bytes = 7;
    // byteCount can be called directly because config.cpp is compiled into this file.
    EXPECT_EQ(byteCount(c.text, bytes), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  Config c;
  std::string message;
  ASSERT_EQ(parseConfig(c, message), 0);
  // 0 means no limit, which is why "0" is not accepted as a value: it would ask for the opposite
  // of what it says.
  EXPECT_EQ(c.recordMax, 0u) << "no limit unless asked";
  setenv("ZOTREL_RECORD_MAX", "2G", 1);
  ASSERT_EQ(parseConfig(c, message), 0) << message;
  EXPECT_EQ(c.recordMax, 2147483648ull);
  setenv("ZOTREL_RECORD_MAX", "2GB", 1);
  EXPECT_EQ(parseConfig(c, message), 1);
  EXPECT_EQ(message, "ZOTREL_RECORD_MAX=\"2GB\": must be a number of bytes, at least 1, optionally with K, M or G (as 2G)");
}

// ZOTREL_VCD_TIMESCALE: the four steps by name, 1 µs unless set; ZOTREL_VCD_GTKW: 1 or 0, and
// only beside a recording that is a file
TEST_F(ConfigFromEnvironment, TheVcdsStepAndSaveFile) {
  // A null text leaves that variable unset. stepNs and saveFile count only when rc is 0; in the
  // refused rows they are never compared.
  struct Case { const char* vcd; const char* step; const char* gtkw; int rc; int stepNs; bool saveFile; };
  // The save file is asked for without a recording, and with "-" as the recording; both are
  // refused, since neither names a file. A step without a recording is accepted.
  const Case cases[] = {
      {"out.vcd", nullptr, nullptr, 0, 1000, false}, {"out.vcd", "1ns", nullptr, 0, 1, false},
      {"out.vcd", "10ns", "1", 0, 10, true},         {"out.vcd", "100ns", "0", 0, 100, false},
      {"out.vcd", "1us", nullptr, 0, 1000, false},   {"out.vcd", "1ms", nullptr, 1, 1000, false},
      {"out.vcd", "1 ns", nullptr, 1, 1000, false},  {"out.vcd", nullptr, "yes", 1, 1000, false},
      {nullptr, nullptr, "1", 1, 1000, true},        {"-", nullptr, "1", 1, 1000, true},
      {nullptr, "1ns", nullptr, 0, 1, false},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.vcd) setenv("ZOTREL_VCD", c.vcd, 1);
    if (c.step) setenv("ZOTREL_VCD_TIMESCALE", c.step, 1);
    if (c.gtkw) setenv("ZOTREL_VCD_GTKW", c.gtkw, 1);
    Config config;
    std::string message;
    // Unset variables are shown as "-", so in a failure text an unset recording looks the same as
    // the recording "-".
    const std::string what = std::string(c.vcd ? c.vcd : "-") + " " + (c.step ? c.step : "-") + " " + (c.gtkw ? c.gtkw : "-");
    EXPECT_EQ(parseConfig(config, message), c.rc) << what << ": " << message;
    if (c.rc != 0) {
      // The variable to blame is worked out from the row: the save file's when it is given without
      // a step, otherwise the step's. This holds because no refused row sets both; such a row
      // would need its expected name spelled out.
      EXPECT_NE(message.find(c.gtkw && c.rc && !c.step ? "ZOTREL_VCD_GTKW" : "ZOTREL_VCD_TIMESCALE"), std::string::npos) << what << ": " << message;
      continue;
    }
    EXPECT_EQ(config.vcdStepNs, c.stepNs) << what;
    EXPECT_EQ(config.vcdGtkw, c.saveFile) << what;
  }
}
