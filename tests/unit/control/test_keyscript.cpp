// The key script's words: key names to key codes, counts, shots, refusals with their line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/control/keyscript.h"
#include "platform/dos/conio.h"
#include "platform/machine/keyboard.h"
#include "tests/support/scratchDir.h"

namespace {

// One word of a script and what keyWord must make of it. The modifiers are expected in shift,
// apart from the code.
struct KeyCase {
  const char* word;
  ScriptAction action;
  int code;      // key code, or the special key
  int shift;
};

// A code holds the key's number in the high byte and its ASCII character in the low one: "1" is
// 0x0131, with 0x31 for the character. Keys without a character have a low byte of 0. SHIFT and
// CTRL move the function keys to other codes, F1 from 0x6200 to 0x8200 or 0x9200, whereas PageUp,
// the arrows and the brackets keep their code and differ only in shift.
const KeyCase keyCases[] = {
    {"Return", ScriptAction::key, 0x1C0D, 0},
    {"Escape", ScriptAction::key, 0x001B, 0},
    {"Backspace", ScriptAction::key, 0x0E08, 0},
    {"Tab", ScriptAction::key, 0x0F09, 0},
    {"Up", ScriptAction::key, 0x3A00, 0},
    {"Left", ScriptAction::key, 0x3B00, 0},
    {"Right", ScriptAction::key, 0x3C00, 0},
    {"Down", ScriptAction::key, 0x3D00, 0},
    {"PageUp", ScriptAction::key, 0x3600, 0},
    {"PageDown", ScriptAction::key, 0x3700, 0},
    {"Insert", ScriptAction::key, 0x3800, 0},
    {"Delete", ScriptAction::key, 0x3900, 0},
    {"Home", ScriptAction::key, 0x3E00, 0},
    {"[", ScriptAction::key, 0x1B5B, 0},
    {"]", ScriptAction::key, 0x285D, 0},
    {"1", ScriptAction::key, 0x0131, 0},
    {"5", ScriptAction::key, 0x0535, 0},
    {"9", ScriptAction::key, 0x0939, 0},
    {"0", ScriptAction::key, 0x0A30, 0},
    {"F1", ScriptAction::key, 0x6200, 0},
    {"F10", ScriptAction::key, 0x6B00, 0},
    {"S-F1", ScriptAction::key, 0x8200, shiftKey},
    {"S-F10", ScriptAction::key, 0x8B00, shiftKey},
    {"C-F1", ScriptAction::key, 0x9200, ctrlKey},
    {"C-F10", ScriptAction::key, 0x9B00, ctrlKey},
    {"S-C-F10", ScriptAction::key, 0x8B00, shiftKey | ctrlKey},   // SHIFT before CTRL
    {"S-PageUp", ScriptAction::key, 0x3600, shiftKey},
    {"C-[", ScriptAction::key, 0x1B5B, ctrlKey},
    {"S-C-Up", ScriptAction::key, 0x3A00, shiftKey | ctrlKey},
    {"C-S-Down", ScriptAction::key, 0x3D00, shiftKey | ctrlKey},
    {"S-]", ScriptAction::key, 0x285D, shiftKey},
    {"Copy", ScriptAction::special, specialCopy, 0},
    {"F12", ScriptAction::special, specialCopy, 0},
    {"Stop", ScriptAction::special, specialStop, 0},
    {"F11", ScriptAction::special, specialStop, 0},
    {"Break", ScriptAction::special, specialBreak, 0},
};

TEST(KeyScript, KeyNames) {
  for (const KeyCase& k : keyCases) {
    ScriptWord w{};
    ASSERT_TRUE(keyWord(k.word, w)) << k.word;
    EXPECT_EQ(w.action, k.action) << k.word;
    EXPECT_EQ(w.code, k.code) << k.word;
    EXPECT_EQ(w.shift, k.shift) << k.word;
  }
}

TEST(KeyScript, WordsCommentsAndLines) {
  std::vector<ScriptWord> words;
  std::string error;
  // The text mixes the separators on purpose: blanks, a tab, an empty line and a carriage return
  // before the newline. A # begins a comment even when it touches the word, so "S-F10#quit" is
  // S-F10 alone.
  ASSERT_EQ(parseKeyScript("# start\nwait:3 Up\n\n  ms:250\tshot:out/first # the grid\r\nS-F10#quit\n", words, error), 0)
      << error;
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(words[0].action, ScriptAction::wait);
  EXPECT_EQ(words[0].count, 3);
  // Lines count from 1 and include comments and empty lines, so that a refusal points to the place
  // an editor shows.
  EXPECT_EQ(words[0].line, 2);
  EXPECT_EQ(words[1].code, 0x3A00);
  EXPECT_EQ(words[2].action, ScriptAction::ms);
  EXPECT_EQ(words[2].count, 250);
  EXPECT_EQ(words[2].line, 4);
  EXPECT_EQ(words[3].action, ScriptAction::shot);
  EXPECT_EQ(words[3].path, "out/first");
  EXPECT_EQ(words[4].code, 0x8B00);
  EXPECT_EQ(words[4].line, 5);
  // An empty script is valid. The vector still holds the five words from before, so the parse has
  // to clear it.
  EXPECT_EQ(parseKeyScript("", words, error), 0);
  EXPECT_TRUE(words.empty());
}

TEST(KeyScript, UnknownWordsAreRefusedWithTheirLine) {
  // The rows cover counts that are missing, negative or too large, names in the wrong case, a
  // modifier without a key or given twice, and function keys outside F1 to F12.
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"Up\nDown\nfoo Up", "line 3: unknown word \"foo\""},
      {"wait:", "line 1: unknown word \"wait:\""},
      {"Up\nwait:x", "line 2: unknown word \"wait:x\""},
      {"ms:-5", "line 1: unknown word \"ms:-5\""},
      {"wait:9999999999", "line 1: unknown word \"wait:9999999999\""},
      {"shot:", "line 1: unknown word \"shot:\""},
      {"a", "line 1: unknown word \"a\""},
      {"return", "line 1: unknown word \"return\""},
      {"S-", "line 1: unknown word \"S-\""},
      {"S-S-Up", "line 1: unknown word \"S-S-Up\""},
      {"F13", "line 1: unknown word \"F13\""},
      {"F0", "line 1: unknown word \"F0\""},
      {"# only a comment\n\n   Upp", "line 3: unknown word \"Upp\""},
  };
  for (const Bad& b : bad) {
    std::vector<ScriptWord> words;
    std::string error;
    EXPECT_EQ(parseKeyScript(b.text, words, error), 1) << b.text;
    EXPECT_EQ(error, b.message) << b.text;
    // A script is taken whole or not at all: in the first row Up and Down are good words before
    // the bad one, yet none is handed out.
    EXPECT_TRUE(words.empty());
  }
}

TEST(KeyScript, LoadNamesTheFileAndTheWord) {
  std::string path = scratchDir() + "/script.keys";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the loader opens it.
  std::ofstream(path) << "Up Down\n  Sideways\n";
  char error[256];
  EXPECT_EQ(loadKeyScript(path.c_str(), error, sizeof error), 1);
  EXPECT_EQ(std::string(error), "ZOTREL_KEYS: " + path + " line 2: unknown word \"Sideways\"");
  EXPECT_EQ(loadKeyScript("/nonexistent/keys", error, sizeof error), 1);
  EXPECT_EQ(std::string(error), "ZOTREL_KEYS: /nonexistent/keys: No such file or directory");
  std::ofstream(path) << "Up Down\n";
  // Loading also starts the script, so it must be stopped again or it would still be active in the
  // next test.
  EXPECT_EQ(loadKeyScript(path.c_str(), error, sizeof error), 0);
  EXPECT_TRUE(keyScriptActive());
  stopKeyScript();
  EXPECT_FALSE(keyScriptActive());
}

// Only a plain file of at most keyScriptLimit bytes: /dev/zero or a FIFO would be read for
// ever (or the open would wait for a writer), a huge file until memory runs out.
TEST(KeyScript, OnlyAPlainFileOfAtMostAMegabyteIsRead) {
  std::string dir = scratchDir();
  std::string fifo = dir + "/keys.fifo", big = dir + "/big.keys", limit = dir + "/limit.keys";
  // A FIFO left by an interrupted run would make mkfifo fail.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One byte past the limit, all blanks, so size is the only reason to refuse it.
  std::ofstream(big) << std::string(keyScriptLimit + 1, ' ');
  // The blanks and the three bytes of "Up" with its newline add up to exactly the limit, which
  // must still be read.
  std::ofstream(limit) << std::string(keyScriptLimit - 3, ' ') << "Up\n";
  struct Case { std::string path; std::string message; };
  for (const Case& k : {Case{"/dev/zero", "ZOTREL_KEYS: /dev/zero: not a regular file"},
                        Case{fifo, "ZOTREL_KEYS: " + fifo + ": not a regular file"},
                        Case{big, "ZOTREL_KEYS: " + big + ": larger than 1048576 bytes"}}) {
    char error[512];
    EXPECT_EQ(loadKeyScript(k.path.c_str(), error, sizeof error), 1) << k.path;
    EXPECT_EQ(std::string(error), k.message);
    EXPECT_FALSE(keyScriptActive());
  }
  char error[512];
  EXPECT_EQ(loadKeyScript(limit.c_str(), error, sizeof error), 0);
  EXPECT_TRUE(keyScriptActive());
  stopKeyScript();
  unlink(fifo.c_str());
  unlink(big.c_str());
  unlink(limit.c_str());
}

}  // namespace

// An ms: wait reads the clock about once a millisecond of the loop's time, not at every idle
// poll, and still ends within a millisecond (or a poll, if polls are slower) of its time: a
// fake clock moves on by a fixed time each poll, as a loop of that speed would.
namespace {
// The time moves only when the test moves it, so the results do not depend on the machine's speed
// or load.
uint64_t fakeNs = 0;
uint64_t clockReads = 0;
// Every look at the clock is counted; the count is what the test below limits.
uint64_t fakeClock() {
  ++clockReads;
  return fakeNs;
}
}  // namespace

TEST(KeyScript, AQuietTimeLooksAtTheClockAboutOnceAMillisecond) {
  // nsPerPoll is how far the clock moves between two polls, ms the wait in the script, and
  // mostReads the highest number of looks allowed.
  struct Case { uint64_t nsPerPoll; long ms; uint64_t mostReads; };
  // In the first case 50 ms at 50 ns a poll make a million polls, and at most 70 of them may read
  // the clock. At 250000 ns a poll, 20 ms make 80 polls, and the one extra read allowed gives 81.
  const Case cases[] = {
      {50, 50, 50 + 20},          // the software loop at 20 M polls a second
      {700, 7, 7 + 20},
      {10, 3, 3 + 25},
      {250000, 20, 81},           // 4 polls a ms: every poll may look
      {4000000, 40, 11},          // timer mode's idle polls, 4 ms apart: one look each
  };
  setKeyScriptClock(fakeClock);
  for (const Case& c : cases) {
    // Return from the case before is still waiting, as the loop never takes it; without this reset
    // the next loop would end at once.
    resetKeyboard();
    std::vector<ScriptWord> words;
    std::string error;
    ASSERT_EQ(parseKeyScript("ms:" + std::to_string(c.ms) + " Return", words, error), 0) << error;
    fakeNs = 1000000000;
    // Counting starts just before the script does, so reads made by startKeyScript are included.
    clockReads = 0;
    startKeyScript(std::move(words));
    const uint64_t due = fakeNs + uint64_t(c.ms) * 1000000;
    uint64_t polls = 0;
    // The longest case needs about a million polls. The cap lies far above that and turns a wait
    // that never ends into a failure instead of a hang.
    while (!keyWaiting() && polls < 100000000) {
      keyScriptIdlePoll();
      // Time stands still once the key is there, so fakeNs remains the time of the poll that
      // delivered it.
      if (!keyWaiting()) fakeNs += c.nsPerPoll;
      ++polls;
    }
    ASSERT_TRUE(keyWaiting()) << c.nsPerPoll << " ns a poll: the wait never ended";
    EXPECT_GE(fakeNs, due) << c.nsPerPoll << " ns a poll: ended early";
    // The wait may be late by a millisecond or by one poll, whichever is longer: 1 ms at 50 ns a
    // poll, 4 ms when the polls are 4 ms apart.
    EXPECT_LE(fakeNs, due + std::max<uint64_t>(1000000, c.nsPerPoll)) << c.nsPerPoll << " ns a poll: ended late";
    EXPECT_LE(clockReads, c.mostReads) << c.nsPerPoll << " ns a poll, " << polls << " polls";
  }
  // The fake clock no longer moves after the loop, so a later script's ms: wait must not be left
  // to depend on it.
  setKeyScriptClock(nullptr);
  stopKeyScript();
  resetKeyboard();
}
