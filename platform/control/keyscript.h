// The key script (ZOTREL_KEYS): key presses, waits and screen shots, carried out one word
// at a time at idle keyboard polls.
#pragma once
#include "platform/control/idlePump.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t keyScriptLimit = 1 << 20;  // bytes: a script of keys is a few kilobytes, more is no script

enum class ScriptAction { key, special, wait, ms, shot };

struct ScriptWord {
  ScriptAction action;
  uint16_t     code;       // key: scan code << 8 | char code; special: a SpecialKey
  uint8_t      shift;      // SHIFT (0x01) and CTRL (0x10) held with the key
  long         count;      // wait: idle polls; ms: milliseconds
  std::string  path;       // shot: file name without its extension
  int          line;       // where the word stood
};

bool keyWord(std::string_view word, ScriptWord& out);   // a key name with its S- / C- / S-C- prefix
int  parseKeyScript(std::string_view text, std::vector<ScriptWord>& words, std::string& error); // 0 ok, 1 refused (error names the word and its line)
int  loadKeyScript(const char* path, char* error, int errorSize); // 0 ok, 1 refused (message in error)
void startKeyScript(std::vector<ScriptWord> words);    // the words to carry out from now on
bool keyScriptActive();                                 // words left in the script
void keyScriptIdlePoll();                               // the keyboard is idle: carry out what is due
void stopKeyScript();                                   // forget the script (tests)
void setKeyScriptClock(uint64_t (*now)());              // tests: the clock of ms: waits, in ns; null = the real one
extern const IdleWorker keyScriptWorker;                 // boot gives it to the idle pump
