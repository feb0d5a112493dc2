// The key script: its words, and carrying them out at idle keyboard polls.
#include "platform/control/keyscript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/control/hardcopy.h"
#include "platform/control/heldFiles.h"
#include "platform/control/screenShot.h"
#include "platform/dos/keycodes.h"
#include "platform/machine/keyboard.h"
#include "platform/support/monotonic.h"
#include "platform/support/safePath.h"

namespace {

struct KeyName {
  const char* name;
  uint16_t code;         // scan code << 8 | char code
};

// the keys of the keyboard the program knows; keys that are not characters bring char code 0
const KeyName keyNames[] = {
    {"Up", keyUp},         {"Down", keyDown},         {"Left", keyLeft},     {"Right", keyRight},
    {"PageUp", keyRollUp}, {"PageDown", keyRollDown}, {"Insert", keyInsert}, {"Delete", keyDelete},
    {"Home", keyHome},     {"Tab", keyTab},           {"Return", keyReturn}, {"Escape", keyEscape},
    {"Backspace", keyBackspace},
    {"[", keyOpenBracket}, {"]", keyCloseBracket},
    {"1", digitKey(1)}, {"2", digitKey(2)}, {"3", digitKey(3)}, {"4", digitKey(4)}, {"5", digitKey(5)},
    {"6", digitKey(6)}, {"7", digitKey(7)}, {"8", digitKey(8)}, {"9", digitKey(9)}, {"0", digitKey(0)},
};

struct SpecialName {
  const char* name;
  int key;
};

const SpecialName specialNames[] = {
    {"Copy", specialCopy}, {"F12", specialCopy}, {"Stop", specialStop}, {"F11", specialStop}, {"Break", specialBreak},
};

// F1..F10: the number of the function key, 0 for another name
int functionKeyNumber(std::string_view name) {
  if (name.size() < 2 || name[0] != 'F') return 0;
  if (name == "F10") return 10;
  if (name.size() == 2 && name[1] >= '1' && name[1] <= '9') return name[1] - '0';
  return 0;
}

bool number(std::string_view text, long& value) {
  if (text.empty() || text.size() > 9) return false;  // up to 999 999 999
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::vector<ScriptWord> script;
size_t nextWord = 0;
long idlePollsLeft = 0;
bool quietRunning = false;
uint64_t quietUntilNs = 0;

// A quiet time (ms:) looks at the clock at most about once a millisecond of the loop's time:
// between two looks it lets as many idle polls go by as the last looks found a millisecond to
// hold (at most twice as many as the time before, and never more than the time left holds),
// so a software loop of millions of polls a second reads the clock a thousand times a second,
// not at every poll. A loop that polls slower than that (the timer mode's, which sleeps at its
// idle polls) looks at every poll as before.
constexpr uint64_t lookEveryNs = 1000000;
constexpr uint64_t firstPollsBetweenLooks = 16;
uint64_t (*quietClock)() = monotonicNs;
uint64_t lastLookNs = 0;
uint64_t pollsSinceLook = 0;
uint64_t pollsBetweenLooks = 0;          // the polls let go by now before the next look
uint64_t pollsUntilLook = 0;

void startQuiet(uint64_t ms) {
  lastLookNs = quietClock();
  quietUntilNs = lastLookNs + ms * 1000000u;
  quietRunning = true;
  pollsSinceLook = 0;
  pollsUntilLook = 0;
  pollsBetweenLooks = firstPollsBetweenLooks / 2;
}

// true: the quiet time is over
bool quietOver() {
  ++pollsSinceLook;
  if (pollsUntilLook > 0) {
    --pollsUntilLook;
    return false;
  }
  uint64_t now = quietClock();
  if (now >= quietUntilNs) return true;
  uint64_t elapsed = now > lastLookNs ? now - lastLookNs : 1;
  uint64_t left = quietUntilNs - now;
  uint64_t perMs = pollsSinceLook * lookEveryNs / elapsed;      // polls a millisecond holds
  uint64_t fit = left < lookEveryNs ? perMs * left / lookEveryNs : perMs;
  pollsBetweenLooks = std::min(fit, std::max<uint64_t>(firstPollsBetweenLooks, 2 * pollsBetweenLooks));
  pollsUntilLook = pollsBetweenLooks;
  pollsSinceLook = 0;
  lastLookNs = now;
  return false;
}

}  // namespace

void setKeyScriptClock(uint64_t (*now)()) { quietClock = now ? now : monotonicNs; }

bool keyWord(std::string_view word, ScriptWord& out) {
  uint8_t shift = 0;
  for (;;) {  // S-, C-, S-C- (and C-S-): the name follows
    if (word.size() > 2 && word.substr(0, 2) == "S-" && !(shift & shiftKey)) {
      shift |= shiftKey;
      word.remove_prefix(2);
    } else if (word.size() > 2 && word.substr(0, 2) == "C-" && !(shift & ctrlKey)) {
      shift |= ctrlKey;
      word.remove_prefix(2);
    } else {
      break;
    }
  }
  int line = out.line;
  out = ScriptWord{ScriptAction::key, 0, shift, 0, {}, line};
  if (int f = functionKeyNumber(word)) {
    out.code = functionKey(f, shift);
    return true;
  }
  for (const KeyName& k : keyNames)
    if (word == k.name) {
      out.code = k.code;
      return true;
    }
  for (const SpecialName& s : specialNames)
    if (word == s.name) {
      out.action = ScriptAction::special;
      out.code = (uint16_t)s.key;
      return true;
    }
  return false;
}

int parseKeyScript(std::string_view text, std::vector<ScriptWord>& words, std::string& error) {
  words.clear();
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') { ++i; continue; }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !strchr(" \t\r\n\f\v#", text[i])) ++i;
    std::string_view word = text.substr(start, i - start);
    ScriptWord w{ScriptAction::key, 0, 0, 0, {}, line};
    bool known;
    if (word.substr(0, 5) == "wait:") {
      w.action = ScriptAction::wait;
      known = number(word.substr(5), w.count);
    } else if (word.substr(0, 3) == "ms:") {
      w.action = ScriptAction::ms;
      known = number(word.substr(3), w.count);
    } else if (word.substr(0, 5) == "shot:") {
      w.action = ScriptAction::shot;
      w.path = std::string(word.substr(5));
      known = !w.path.empty();
    } else {
      known = keyWord(word, w);
    }
    if (!known) {
      error = "line " + std::to_string(line) + ": unknown word \"" + std::string(word) + "\"";
      words.clear();
      return 1;
    }
    words.push_back(std::move(w));
  }
  return 0;
}

void startKeyScript(std::vector<ScriptWord> words) {
  script = std::move(words);
  nextWord = 0;
  idlePollsLeft = 0;
  quietRunning = false;
}

void stopKeyScript() { startKeyScript({}); }

bool keyScriptActive() { return nextWord < script.size() || idlePollsLeft > 0 || quietRunning; }

// The script's bytes. Only a plain file of at most keyScriptLimit bytes is read: a FIFO, a
// device or an endless file would hold start-up for as long as it gives bytes, or for ever.
static int readKeyScriptFile(const char* named, std::string& text, std::string& why) {
  std::string real;
  if (int refused = resolvePath(named, real); refused != 0) {  //no link another user planted
    why = std::strerror(refused);
    return 1;
  }
  const char* path = real.c_str();
  struct stat st;
  if (stat(path, &st) != 0) {
    why = std::strerror(errno);
    return 1;
  }
  if (S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
    return 1;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return 1;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);  //no wait, should it have become a FIFO since
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = fd < 0 ? std::strerror(errno) : "not a regular file";
    if (fd >= 0) close(fd);
    return 1;
  }
  holdFile(fd);  //no remote client reads or replaces it
  if (st.st_size > off_t(keyScriptLimit)) {
    close(fd);
    why = "larger than " + std::to_string(keyScriptLimit) + " bytes";
    return 1;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    text.append(buffer, size_t(n));
    if (text.size() > keyScriptLimit) break;  //it grew while being read
  }
  close(fd);
  if (why.empty() && text.size() > keyScriptLimit)
    why = "larger than " + std::to_string(keyScriptLimit) + " bytes";
  return why.empty() ? 0 : 1;
}

int loadKeyScript(const char* path, char* error, int errorSize) {
  std::string text, why;
  if (readKeyScriptFile(path, text, why) != 0) {
    std::snprintf(error, errorSize, "ZOTREL_KEYS: %s: %s", path, why.c_str());
    return 1;
  }
  std::vector<ScriptWord> words;
  std::string message;
  if (parseKeyScript(text, words, message)) {
    std::snprintf(error, errorSize, "ZOTREL_KEYS: %s %s", path, message.c_str());
    return 1;
  }
  startKeyScript(std::move(words));
  return 0;
}

// One idle poll: a wait counts down, a quiet time runs out, or the next word is carried out.
// A finished wait or quiet time lets the following word act at the same poll.
// While a hard copy is being written no poll is idle: a script's next COPY finds it done, as
// a person's would.
void keyScriptIdlePoll() {
  if (hardcopyUnderWay()) return;
  if (quietRunning) {
    if (!quietOver()) return;
    quietRunning = false;
  }
  if (idlePollsLeft > 0) {
    --idlePollsLeft;
    return;
  }
  while (nextWord < script.size()) {
    const ScriptWord& w = script[nextWord++];
    switch (w.action) {
      case ScriptAction::key:
        postScriptKey(w.code, w.shift);
        return;
      case ScriptAction::special:
        postScriptSpecial(w.code, w.shift);
        return;
      case ScriptAction::shot:
        takeScreenShot(w.path);
        return;
      case ScriptAction::wait:
        if (w.count == 0) continue;
        idlePollsLeft = w.count - 1;  // this poll is the first of them
        return;
      case ScriptAction::ms:
        if (w.count == 0) continue;
        startQuiet(uint64_t(w.count));
        return;
    }
  }
}

const IdleWorker keyScriptWorker{keyScriptActive, keyScriptIdlePoll, true};
