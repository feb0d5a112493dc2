// The runtime's Ctrl-Break and critical-error hooks.
// A break (Ctrl-C / Ctrl-Break at the keyboard, or SIGINT, which boot turns into one) is
// delivered in the main flow at the keyboard poll, as DOS does at its next console call. A
// device error on Linux already ends the failing call with an error; there is never a prompt.
#include <atomic>
#include <cstdlib>
#include "platform/dos/dos.h"

namespace {
std::atomic<int (*)()> breakHook{nullptr};
std::atomic<int (*)(int, int, int, int)> criticalHook{nullptr};
int resumeAction = -1;  //set by hardresume inside a critical error
}  // namespace

void ctrlbrk(int (*handler)()) {
  breakHook.store(handler);
}

void harderr(int (*handler)(int errval, int ax, int bp, int si)) { criticalHook.store(handler); }

void hardresume(int action) { resumeAction = action; }

int criticalError(int errval, int ax, int bp, int si) {
  auto handler = criticalHook.load();
  if (!handler) return 3;
  resumeAction = -1;
  int returned = handler(errval, ax, bp, si);
  int action = resumeAction >= 0 ? resumeAction : returned;
  resumeAction = -1;
  if (action == 2) std::exit(1);  //abort: the program ends through its exit handlers
  return 3;                       //ignore and retry cannot undo a failed Linux call: it fails
}

void deliverBreak() {
  auto handler = breakHook.load();
  //no handler, or one that answers 0: the break ends the program, exit handlers and all
  if (!handler || handler() == 0) std::exit(1);
}
