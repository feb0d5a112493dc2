// Ctrl-Break and Ctrl-C do not end the program, a device error fails the call without a
// prompt, COPY does its work with the outputs held off, STOP does nothing.
#include "output/consoleHooks.h"
#include <cstdlib>
#include "output/sequencer.h"
#include "platform/dos/dos.h"

InterruptHandler savedCopyVector = nullptr;
InterruptHandler savedStopVector = nullptr;

int breakHandler() { return 1; }

int criticalErrorHandler(int, int, int, int) {
  hardresume(3);  //fail: the call returns an error to the program
  return 3;
}

void copyKeyHook() {
  int16_t kept = outputEnabled.load();
  outputEnabled.store(0);
  if (savedCopyVector) savedCopyVector();
  outputEnabled.store(kept);
}

void stopKeyHook() {}

void installConsoleHooks() {
  ctrlbrk(breakHandler);
  harderr(criticalErrorHandler);
  savedCopyVector = getvect(0x05);
  savedStopVector = getvect(0x06);
  setvect(0x05, copyKeyHook);
  setvect(0x06, stopKeyHook);
  std::atexit(restoreConsoleHooks);
}

void restoreConsoleHooks() {
  setvect(0x05, savedCopyVector);
  setvect(0x06, savedStopVector);
}
