// The data file: "ZOTREL DATA FILE", the multiplier, then 140 entry lines, as DOS text.
#pragma once
#include <cstdint>
#include "pattern/loadFault.h"
#include "pattern/patternTable.h"

struct TextFile;

struct PatternImage {                        // a table beside the live one
  int16_t held[entryCount][channelCount];
  int16_t multiplier;                        // held: multiplier - 1
};

int16_t loadPatternFile(const char* name, LoadFault* fault = nullptr);  // 0 loaded, 1 cannot open, 2 not the header (or a read failed, or no plain file), 3 a number out of range; fault: why
int16_t savePatternFile(const char* name);  // 0 saved, 1 cannot open, 2 a write failed, 3 close/replace failed
void    rescuePatternFile(const char* name); // after a failed save of name: the table into a new rescue file, one notice saying where
PatternImage patternImage();                                 // the table as it is now
int16_t readPatternFile(TextFile* file, PatternImage& image, LoadFault* fault = nullptr); // the loader's reading into image: 0, 2 not the header or a read failed, 3 out of range; fault: why
int16_t writePatternFile(TextFile* file);                     // the saver's writing, then closing the file: 0, 2, 3 as savePatternFile
