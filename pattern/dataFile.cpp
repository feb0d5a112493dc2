// The data file: 142 lines of DOS text. Line 1 the header, line 2 the multiplier, line 3 the
// start delays, lines 4..142 entries 1..139 as held value + 1 (0 or less: a REPT mark).
#include "pattern/dataFile.h"

#include <cstring>
#include <string>
#include "pattern/patternTable.h"
#include "platform/dos/rescue.h"
#include "platform/dos/textfile.h"

namespace {
const char  fileHeader[] = "ZOTREL DATA FILE";
constexpr int headerLength = 16;
constexpr int lineBufferSize = 80;    //one read takes at most 79 characters
constexpr int dataLineCount = 141;    //the multiplier line and 140 entry lines
constexpr long beyondAnyRange = 100000000L;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

//Leading white space, a sign, digits up to the first other character; no digits is 0.
//The value saturates far outside every range, so a number of any length is judged whole.
long convertNumber(const char* text) {
  while (isBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value < beyondAnyRange) value = value * 10 + (*text - '0');
  return negative ? -value : value;
}

bool within(long value, long low, long high) { return value >= low && value <= high; }

//the first two tokens, separated by blanks, tabs and line ends; false when a line has fewer
bool twoTokens(char* line, const char*& first, const char*& second) {
  const char* separators = " \t\n";
  char* rest = nullptr;
  first = strtok_r(line, separators, &rest);
  second = first ? strtok_r(nullptr, separators, &rest) : nullptr;
  return first && second;
}

//n = 1..140: the line of entry n - 1
int16_t storeEntryLine(char* line, int n, PatternImage& image) {
  const char* first;
  const char* second;
  if (!twoTokens(line, first, second)) return 3;  //a missing number is refused, never taken for a mark
  long a = convertNumber(first);
  long b = convertNumber(second);
  int entry = n - 1;
  if (entry == 0) {
    if (!within(a, 0, heldMax) || !within(b, 0, heldMax)) return 3;
    image.held[0][0] = int16_t(a);
    image.held[0][1] = int16_t(b);
    return 0;
  }
  if (!within(a, -heldMax, heldMax + 1) || !within(b, -heldMax, heldMax + 1)) return 3;
  image.held[entry][0] = int16_t(a - 1);
  image.held[entry][1] = int16_t(b - 1);
  return 0;
}
}  // namespace

PatternImage patternImage() {
  PatternImage image;
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) image.held[e][c] = PatternTable[e][c].load(std::memory_order_relaxed);
  image.multiplier = clockMultiplier.load(std::memory_order_relaxed);
  return image;
}

int16_t readPatternFile(TextFile* file, PatternImage& image) {
  char line[lineBufferSize];
  if (!textGets(line, lineBufferSize, file) || strncmp(line, fileHeader, headerLength) != 0) return 2;

  int n = 0;
  while (n < dataLineCount && textGets(line, lineBufferSize, file)) {  //what lies past the last data line is never needed
    if (strlen(line) < 2) continue;  //an empty line, or a last character without line end
    if (n == 0) {
      long multiplier = convertNumber(line);
      if (!within(multiplier, 1, heldMax + 1)) return 3;
      image.multiplier = int16_t(multiplier - 1);
    } else if (storeEntryLine(line, n, image) != 0) {
      return 3;
    }
    ++n;
  }
  //a read that failed is no end of file: the table would be half loaded
  return textError(file) ? 2 : 0;
}

//The lines read before a refused one stay loaded, as they always were.
int16_t loadPatternFile(const char* name) {
  TextFile* file = textOpen(name, "rt");
  if (!file) return 1;
  PatternImage image = patternImage();
  int16_t result = readPatternFile(file, image);
  textClose(file);
  clockMultiplier.store(image.multiplier, std::memory_order_relaxed);
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) PatternTable[e][c].store(image.held[e][c], std::memory_order_relaxed);
  return result;
}

//the table in the formats of the data file; false as soon as a line could not be written
static bool writeTable(TextFile* file) {
  bool written = textPrintf(file, "%s\n", fileHeader) >= 0 &&
                 textPrintf(file, "%d\t\t;wait\n", clockMultiplier.load(std::memory_order_relaxed) + 1) >= 0 &&
                 textPrintf(file, "%d\t%d\t;0\n", PatternTable[0][0].load(std::memory_order_relaxed),
                            PatternTable[0][1].load(std::memory_order_relaxed)) >= 0;
  for (int j = 1; written && j < entryCount; ++j)
    written = textPrintf(file, "%d\t%d\t;%d\n", PatternTable[j][0].load(std::memory_order_relaxed) + 1,
                         PatternTable[j][1].load(std::memory_order_relaxed) + 1, j) >= 0;
  return written;
}

int16_t writePatternFile(TextFile* file) {
  if (!writeTable(file)) {
    textDiscard(file);  //the saved table stays as it was
    return 2;
  }
  return textClose(file) == 0 ? 0 : 3;
}

int16_t savePatternFile(const char* name) {
  TextFile* file = textOpen(name, "wt");
  if (!file) return 1;
  return writePatternFile(file);
}

void rescuePatternFile(const char* name) {
  int reason = textLastError();
  std::string path;
  int rescueReason = 0;
  // a place whose disk is full takes the file but not the table: the next place is tried
  for (int place = 0;; ++place) {
    TextFile* file = openRescueFile(name, path, rescueReason, place);
    if (!file) break;
    if (!writeTable(file)) {
      rescueReason = textLastError();
      textDiscard(file);
    } else if (textClose(file) != 0) {
      rescueReason = textLastError();
    } else {
      break;
    }
    path.clear();
  }
  reportLostSave(name, reason, path, rescueReason);
}
