// The data file: "ZOTREL DATA FILE", the multiplier, then 140 entry lines, as DOS text.
#pragma once
#include <cstdint>

int16_t loadPatternFile(const char* name);  // 0 loaded, 1 cannot open, 2 not the header (or a read failed, or no plain file), 3 a number out of range
int16_t savePatternFile(const char* name);  // 0 saved, 1 cannot open, 2 a write failed, 3 close/replace failed
void    rescuePatternFile(const char* name); // after a failed save of name: the table into a new rescue file, one notice saying where
