// The SCPI command parser and table on arbitrary messages, against the live system on a
// headless screen: no out-of-bounds access, an answer is one line, the error queue keeps its
// bound and holds only the codes this instrument uses, a number's value, whole value and unit
// agree, seconds stay in their range, every held value stays in its range,
// and a failed command changes nothing of the table.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/screenFrame.h"
#include "fuzzFile.h"
#include "output/consoleHooks.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/hosts/none/noneHost.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "remote/remoteSession.h"
#include "remote/scpiParser.h"
#include "remote/scpiTable.h"
#include "tests/support/mainFlow.h"

namespace {

bool knownCode(int code) {
  static const int codes[] = {scpiCommandError,    scpiSyntaxError,      scpiDataTypeError,   scpiParamNotAllowed,
                              scpiMissingParam,    scpiUndefinedHeader,  scpiSuffixOutOfRange, scpiExecutionError,
                              scpiOutOfRange,      scpiTooMuchData,      scpiMassStorageError, scpiFileNotFound,
                              scpiFileNameError,   scpiQueueOverflow,    scpiInvalidSuffix,    scpiSuffixNotAllowed,
                              scpiTriggerIgnored,  scpiSettingsConflict};
  for (int c : codes)
    if (c == code) return true;
  return false;
}

void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // MMEMory:STORe writes into the working directory: a scratch one of this process's own
  static std::string dir = scratchPath("zotrel-fuzz-scpi");
  mkdir(dir.c_str(), 0700);
  if (chdir(dir.c_str()) != 0) std::abort();
  std::atexit([] {   // what the commands stored and the hard copies they made go with the process
    if (chdir("/") == 0) std::filesystem::remove_all(dir);
  });
  setHost(noneHost());
  initGraphics();
  textmode(0);
  window(1, 1, 80, 25);
  installConsoleHooks();   // as the program runs: KEY Break reaches breakHandler and goes on
  drawScreen();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  std::string_view message(reinterpret_cast<const char*>(data), size);

  std::vector<std::string_view> commands;
  splitMessage(message, commands);
  for (std::string_view c : commands) {
    FUZZ_CHECK(!c.empty() && c.size() <= size);
    ScpiCommand parsed;
    int result = parseCommand(c, parsed);
    FUZZ_CHECK(result == 0 || result == scpiSyntaxError);
    if (result != 0) continue;
    FUZZ_CHECK(!parsed.header.empty());
    for (const ScpiParam& p : parsed.params) {
      FUZZ_CHECK(p.number >= -scpiNumberLimit && p.number <= scpiNumberLimit);
      if (p.type != ScpiType::number) continue;
      FUZZ_CHECK(std::isfinite(p.value));   // a number's value and its whole value agree
      FUZZ_CHECK(std::fabs(double(p.number) - p.value) <= 0.5 || std::fabs(p.value) >= double(scpiNumberLimit));
      for (char u : p.unit) FUZZ_CHECK(u >= 'A' && u <= 'Z');
      ScpiCommand again;   // the compound rule's header in a path parses as a header again
      std::string inPath = headerInPath(parsed, "CH1:ENTR");
      if (!inPath.empty()) FUZZ_CHECK(parseCommand(inPath, again) == 0 && pathOf(inPath).rfind("CH1:ENTR", 0) == 0);
    }
    double seconds = 0;
    if (!parsed.params.empty() && scpiSeconds(parsed.params[0], {0, 1000, 0}, seconds) == 0)
      FUZZ_CHECK(seconds >= 0 && seconds <= 1000);
  }

  resetMainFlow();
  RemoteSession session{1, {}, 0};
  int16_t before[entryCount][channelCount];
  for (int e = 0; e < entryCount; ++e)
    for (int ch = 0; ch < channelCount; ++ch) before[e][ch] = PatternTable[e][ch].load();
  int16_t multiplierBefore = clockMultiplier.load();

  std::string answer = runRemoteMessage(session, message);
  FUZZ_CHECK(answer.find('\n') == std::string::npos);
  FUZZ_CHECK(session.errors.size() <= size_t(remoteErrorQueueSize));
  for (const RemoteError& e : session.errors) FUZZ_CHECK(knownCode(e.code));
  for (int e = 0; e < entryCount; ++e)
    for (int ch = 0; ch < channelCount; ++ch) {
      int16_t v = PatternTable[e][ch].load();
      FUZZ_CHECK(e == 0 ? v >= 0 && v <= heldMax : v >= -heldMax - 1 && v <= heldMax);
    }
  FUZZ_CHECK(clockMultiplier.load() >= 0 && clockMultiplier.load() <= heldMax);
  if (commands.size() == 1 && !session.errors.empty()) {   // one command that failed: nothing changed
    for (int e = 0; e < entryCount; ++e)
      for (int ch = 0; ch < channelCount; ++ch) FUZZ_CHECK(PatternTable[e][ch].load() == before[e][ch]);
    FUZZ_CHECK(clockMultiplier.load() == multiplierBefore);
  }
  std::string error = takeRemoteError(session);
  FUZZ_CHECK(error.find('\n') == std::string::npos && error.back() == '"');
  return 0;
}
