// The data file: 142 lines of DOS text. Line 1 the header, line 2 the multiplier, line 3 the
// start delays, lines 4..142 entries 1..139 as held value + 1 (0 or less: a REPT mark).
#include "pattern/dataFile.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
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

//what the file wrote for a number found out of range: its sign and digits, or the word
void noteNumber(LoadFault* fault, const char* token, long value, long low, long high) {
  if (!fault) return;
  fault->low = low;
  fault->high = high;
  while (isBlank(*token)) ++token;
  const char* p = token;
  if (*p == '+' || *p == '-') ++p;
  bool digits = *p >= '0' && *p <= '9';
  while (*p >= '0' && *p <= '9') ++p;
  size_t length = digits ? size_t(p - token) : std::strcspn(token, " \t\r\n");
  fault->kind = !digits ? loadNoNumber : value < low ? loadBelow : loadAbove;
  size_t room = sizeof fault->text - 1;
  if (length > room) std::snprintf(fault->text, sizeof fault->text, "%.*s...", int(room - 3), token);
  else std::snprintf(fault->text, sizeof fault->text, "%.*s", int(length), token);
}

//the first two tokens, separated by blanks, tabs and line ends; how many of them there are
int twoTokens(char* line, const char*& first, const char*& second) {
  const char* separators = " \t\n";
  char* rest = nullptr;
  first = strtok_r(line, separators, &rest);
  second = first ? strtok_r(nullptr, separators, &rest) : nullptr;
  return first ? (second ? 2 : 1) : 0;
}

//n = 1..140: the line of entry n - 1
int16_t storeEntryLine(char* line, int n, PatternImage& image, LoadFault* fault) {
  const char* first;
  const char* second;
  int entry = n - 1;
  if (fault) fault->entry = entry;
  if (int found = twoTokens(line, first, second); found < 2) {  //a missing number is refused, never taken for a mark
    if (fault) fault->kind = loadNumbersMissing, fault->count = found;
    return 3;
  }
  long a = convertNumber(first);
  long b = convertNumber(second);
  long low = entry == 0 ? 0 : -heldMax;
  long high = entry == 0 ? heldMax : heldMax + 1;
  if (!within(a, low, high) || !within(b, low, high)) {
    bool firstBad = !within(a, low, high);
    if (fault) fault->channel = firstBad ? 0 : 1;
    noteNumber(fault, firstBad ? first : second, firstBad ? a : b, low, high);
    return 3;
  }
  if (entry == 0) {
    image.held[0][0] = int16_t(a);
    image.held[0][1] = int16_t(b);
    return 0;
  }
  image.held[entry][0] = int16_t(a - 1);
  image.held[entry][1] = int16_t(b - 1);
  return 0;
}

//the first line, which is not the header: what is wrong with it
void noteHeader(const char* line, LoadFault* fault) {
  if (!fault) return;
  fault->line = 1;
  if (std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) {
    fault->kind = loadByteOrderMark;
  } else if (strncasecmp(line, fileHeader, headerLength) == 0) {
    fault->kind = loadHeaderCase;
  } else {
    fault->kind = loadNotHeader;
    size_t length = std::strcspn(line, "\r\n");
    size_t room = 20;
    if (length > room) std::snprintf(fault->text, sizeof fault->text, "%.*s...", int(room), line);
    else std::snprintf(fault->text, sizeof fault->text, "%.*s", int(length), line);
  }
}
}  // namespace

PatternImage patternImage() {
  PatternImage image;
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) image.held[e][c] = PatternTable[e][c].load(std::memory_order_relaxed);
  image.multiplier = clockMultiplier.load(std::memory_order_relaxed);
  return image;
}

int16_t readPatternFile(TextFile* file, PatternImage& image, LoadFault* fault) {
  char line[lineBufferSize];
  int lineNumber = 1;  //the file's line the next read begins in
  int at = 1;          //the line of the last read
  auto next = [&] {
    if (!textGets(line, lineBufferSize, file)) return false;
    at = lineNumber;
    size_t length = std::strlen(line);  //0 when the line begins with a NUL
    if (length > 0 && line[length - 1] == '\n') ++lineNumber;  //a longer line comes back in pieces
    return true;
  };
  auto failed = [&](int16_t code, int16_t kind) {
    if (fault) {
      fault->line = kind == loadEmpty ? 0 : at;
      if (kind != loadFine) fault->kind = kind;
      if (kind == loadReadFailed) fault->error = textLastError();
    }
    return code;
  };
  if (!next()) return failed(2, textError(file) ? loadReadFailed : loadEmpty);
  if (strncmp(line, fileHeader, headerLength) != 0) {
    noteHeader(line, fault);
    return 2;
  }

  int n = 0;
  while (n < dataLineCount && next()) {  //what lies past the last data line is never needed
    if (strlen(line) < 2) continue;  //an empty line, or a last character without line end
    if (n == 0) {
      long multiplier = convertNumber(line);
      if (!within(multiplier, 1, heldMax + 1)) {
        if (fault) fault->entry = -1;
        noteNumber(fault, line, multiplier, 1, heldMax + 1);
        return failed(3, loadFine);
      }
      image.multiplier = int16_t(multiplier - 1);
    } else if (storeEntryLine(line, n, image, fault) != 0) {
      return failed(3, loadFine);
    }
    ++n;
  }
  //a read that failed is no end of file: the table would be half loaded
  if (textError(file)) {
    at = lineNumber;
    return failed(2, loadReadFailed);
  }
  return 0;
}

//The lines read before a refused one stay loaded, as they always were.
int16_t loadPatternFile(const char* name, LoadFault* fault) {
  TextFile* file = textOpen(name, "rt");
  if (!file) {
    if (fault) fault->kind = loadCannotOpen, fault->error = textLastError();
    return 1;
  }
  PatternImage image = patternImage();
  int16_t result = readPatternFile(file, image, fault);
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
