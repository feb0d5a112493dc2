// One table of the program's ZOTREL_* names; boot/config.cpp reads each of them.
#include "boot/environmentNames.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Finds ZOTREL_ variables in the environment that nothing knows, and words a warning for each with
// the closest real setting. unknownSettingWarnings checks the names against two tables, and
// nearestSettingName picks the suggestion by edit distance from this one alone. Both tables must
// end in null, where the loops over them stop.
const char* const settingNames[] = {
    "ZOTREL_DISPLAY",       "ZOTREL_SCALE",         "ZOTREL_SERIAL",     "ZOTREL_PARPORT",
    "ZOTREL_GPIO",          "ZOTREL_VCD",           "ZOTREL_PORTLOG",    "ZOTREL_RECORD_MAX",
    "ZOTREL_TIMER_CLOCK",   "ZOTREL_PIC_MASKS",     "ZOTREL_KEYS",       "ZOTREL_HARDCOPY",
    "ZOTREL_TRIGGER",       "ZOTREL_BURST",         "ZOTREL_STATS",      "ZOTREL_TIMER_CATCHUP",
    "ZOTREL_TIMER_SPIN",    "ZOTREL_TIMER_CPU",     "ZOTREL_SCPI",       "ZOTREL_SCPI_IDLE",
    "ZOTREL_ALLOW",         "ZOTREL_MDNS",          "ZOTREL_HTTP",       "ZOTREL_HTTP_TOKEN",
    "ZOTREL_CLOCK",         "ZOTREL_LAN",           "ZOTREL_VCD_TIMESCALE", "ZOTREL_VCD_GTKW",
    nullptr};

// Names that raise no warning but are never offered as a suggestion.
const char* const scriptNames[] = {
    "ZOTREL_BIN",           "ZOTREL_BUILD",         "ZOTREL_FIXTURES",   "ZOTREL_TESTLIB",
    "ZOTREL_SOURCE",        "ZOTREL_CASE_DAT",      "ZOTREL_SIGNAL_ROUNDS", "ZOTREL_STRESS_SECONDS",
    "ZOTREL_FLIP_STARTS",   "ZOTREL_SAVEKILL_ROUNDS", "ZOTREL_SAVEKILL_SEED", "ZOTREL_BENCH_NS",
    nullptr};

namespace {
bool listed(const char* const* names, const std::string& name) {
  for (; *names; ++names)
    if (name == *names) return true;
  return false;
}

// optimal string alignment: insertions, deletions, changes and swaps of neighbours, one each;
// a letter in the other case is the same letter
size_t editDistance(std::string a, std::string b) {
  // Works on the by-value copies. listed does tell case apart, so ZOTREL_scale is warned about,
  // with ZOTREL_SCALE at distance 0.
  for (std::string* s : {&a, &b})
    for (char& c : *s) c = char(std::toupper(static_cast<unsigned char>(c)));
  // d[i][j] is the distance between the first i letters of a and the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap of neighbours costs one instead of two changes: ZOTREL_SACLE is 1 away from
      // ZOTREL_SCALE.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}
}  // namespace

std::string nearestSettingName(const std::string& name) {
  const char* best = settingNames[0];
  size_t bestDistance = editDistance(name, best);
  // Only a smaller distance replaces the best, so on a tie the earlier name in the table wins.
  for (const char* const* n = settingNames + 1; *n; ++n)
    if (size_t distance = editDistance(name, *n); distance < bestDistance) best = *n, bestDistance = distance;
  return best;
}

std::vector<std::string> unknownSettingWarnings(char** environment) {
  std::vector<std::string> lines;
  // A null environment gives no warnings.
  for (char** e = environment; e && *e; ++e) {
    if (std::strncmp(*e, "ZOTREL_", 7) != 0) continue;
    const char* equals = std::strchr(*e, '=');
    // An entry without an equals sign is taken whole as the name.
    std::string name = equals ? std::string(*e, size_t(equals - *e)) : std::string(*e);
    if (listed(settingNames, name) || listed(scriptNames, name)) continue;
    lines.push_back(name + " is not a setting of ZOTREL (the nearest is " + nearestSettingName(name) + "): it is passed over");
  }
  return lines;
}
