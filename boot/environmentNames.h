// The ZOTREL_* names of the environment: the program's settings, and a name that is none of
// them (a typo) is told of, with the nearest that is.
#pragma once
#include <string>
#include <vector>

extern const char* const settingNames[];   // every ZOTREL_* variable the program reads, null-ended
extern const char* const scriptNames[];    // the project's own scripts' variables (tests, benchmarks), null-ended: passed over

std::string nearestSettingName(const std::string& name);                 // the program's name closest to name (edit distance, a swap of two letters one edit)
std::vector<std::string> unknownSettingWarnings(char** environment);     // one line for each ZOTREL_* name that is neither: "ZOTREL_VDC is not ..."
