// The data-file loader on arbitrary bytes: it never reads or writes out of bounds, every held
// value it leaves is one the table can hold, and a table it accepts saves and loads back equal.
#include <cstring>
#include <unistd.h>

#include "fuzzFile.h"
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"

namespace {

struct Snapshot {
  int16_t held[entryCount][channelCount];
  int16_t multiplier;
};

Snapshot snapshot() {
  Snapshot s;
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) s.held[e][c] = PatternTable[e][c].load();
  s.multiplier = clockMultiplier.load();
  return s;
}

void checkRanges(const Snapshot& s) {
  FUZZ_CHECK(s.multiplier >= 0 && s.multiplier <= heldMax);
  for (int c = 0; c < channelCount; ++c) {
    FUZZ_CHECK(s.held[0][c] >= 0 && s.held[0][c] <= heldMax);  //the start delay is never a mark
    for (int e = 1; e < entryCount; ++e) FUZZ_CHECK(s.held[e][c] >= -heldMax - 1 && s.held[e][c] <= heldMax);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& input = scratchPath("zotrel-fuzz-data");
  static const std::string saved = input + ".saved";
  if (!writeScratch(input, data, size)) return 0;

  resetPatternTable();
  int16_t result = loadPatternFile(input.c_str());
  FUZZ_CHECK(result == 0 || result == 2 || result == 3);
  Snapshot loaded = snapshot();
  checkRanges(loaded);

  if (result == 0) {  //what was accepted survives a save and a load unchanged
    FUZZ_CHECK(savePatternFile(saved.c_str()) == 0);
    resetPatternTable();
    FUZZ_CHECK(loadPatternFile(saved.c_str()) == 0);
    Snapshot again = snapshot();
    FUZZ_CHECK(std::memcmp(&loaded, &again, sizeof loaded) == 0);
  }
  return 0;
}
