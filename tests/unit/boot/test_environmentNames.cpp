// The table of the program's ZOTREL_* names is the names boot reads: each one the settings read
// (set empty, it is refused as such), and every name the settings' source spells is in it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "boot/environmentNames.h"
#include "boot/environmentNames.cpp"  // boot's sources go into the program only, not into a library
#include "boot/config.h"
#include "boot/config.cpp"

namespace {

std::set<std::string> table() {
  std::set<std::string> names;
  for (const char* const* n = settingNames; *n; ++n) names.insert(*n);
  return names;
}

TEST(EnvironmentNames, EveryNameOfTheTableIsReadBySettings) {
  for (const std::string& name : table()) {
    ASSERT_EQ(setenv(name.c_str(), "", 1), 0);
    Config config;
    std::string message;
    EXPECT_EQ(parseConfig(config, message), 1) << name;
    EXPECT_EQ(message, name + " is set but empty") << name;
    unsetenv(name.c_str());
  }
}

TEST(EnvironmentNames, EveryNameTheSettingsSpellIsInTheTable) {
  std::ifstream source(std::string(ZOTREL_FIXTURES) + "/../../boot/config.cpp");
  ASSERT_TRUE(source.good());
  std::stringstream text;
  text << source.rdbuf();
  std::string all = text.str();
  std::set<std::string> known = table();
  std::regex name("\"(ZOTREL_[A-Z0-9_]+)\"");
  int found = 0;
  for (std::sregex_iterator i(all.begin(), all.end(), name), end; i != end; ++i, ++found)
    EXPECT_TRUE(known.count((*i)[1].str())) << (*i)[1].str() << " is read but not in settingNames";
  EXPECT_GE(found, 20);
}

TEST(EnvironmentNames, AnUnknownNameIsToldWithTheNearest) {
  char a[] = "ZOTREL_VDC=out.vcd", b[] = "ZOTREL_VCD=out.vcd", c[] = "ZOTREL_BIN=build/zotrel", d[] = "PATH=/bin",
       e[] = "ZOTREL_timer_spin=off";
  char* environment[] = {a, b, c, d, e, nullptr};
  std::vector<std::string> lines = unknownSettingWarnings(environment);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ZOTREL_VDC is not a setting of ZOTREL (the nearest is ZOTREL_VCD): it is passed over");
  EXPECT_EQ(lines[1], "ZOTREL_timer_spin is not a setting of ZOTREL (the nearest is ZOTREL_TIMER_SPIN): it is passed over");
  EXPECT_EQ(nearestSettingName("ZOTREL_SCIP"), "ZOTREL_SCPI");        // two letters swapped: one edit
  EXPECT_EQ(nearestSettingName("ZOTREL_TIMERCLOCK"), "ZOTREL_TIMER_CLOCK");
  EXPECT_EQ(nearestSettingName("ZOTREL_ALOW"), "ZOTREL_ALLOW");
}

}  // namespace
