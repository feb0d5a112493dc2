// The key-script parser on arbitrary bytes, by file as boot reads it and as text: no out-of-bounds
// access, a refusal always names a line, and every accepted word is one the keyboard can carry out.
#include <string>
#include <vector>

#include "fuzzFile.h"
#include "platform/control/keyscript.h"
#include "platform/dos/conio.h"
#include "platform/machine/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchPath("zotrel-fuzz-keys");
  if (!writeScratch(path, data, size)) return 0;

  char error[512];
  error[0] = '\0';
  int loaded = loadKeyScript(path.c_str(), error, sizeof error);
  FUZZ_CHECK(loaded == 0 || loaded == 1);
  FUZZ_CHECK(std::string(error).size() < sizeof error);
  stopKeyScript();

  std::vector<ScriptWord> words;
  std::string message;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int parsed = parseKeyScript(text, words, message);
  FUZZ_CHECK(parsed == loaded);
  if (parsed != 0) {
    FUZZ_CHECK(message.rfind("line ", 0) == 0);
    FUZZ_CHECK(words.empty());
    return 0;
  }
  int lines = 1;
  for (uint8_t b : text) lines += b == '\n';
  int lastLine = 1;
  for (const ScriptWord& w : words) {
    FUZZ_CHECK(w.line >= lastLine && w.line <= lines);
    lastLine = w.line;
    FUZZ_CHECK((w.shift & ~(shiftKey | ctrlKey)) == 0);
    switch (w.action) {
      case ScriptAction::key: FUZZ_CHECK(w.code != 0); break;
      case ScriptAction::special:
        FUZZ_CHECK(w.code == specialCopy || w.code == specialStop || w.code == specialBreak);
        break;
      case ScriptAction::wait:
      case ScriptAction::ms: FUZZ_CHECK(w.count >= 0 && w.count <= 999999999L); break;
      case ScriptAction::shot: FUZZ_CHECK(!w.path.empty()); break;
    }
  }
  return 0;
}
