// The machine's own handlers behind 05h (COPY: hard copy of the screen), 06h (STOP) and
// 08h (IRQ 0: end of interrupt only), in place before the program starts.
#include <cstdio>
#include <string>
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/machine/i8259.h"
#include "platform/screen.h"
#include "platform/timing.h"

namespace {
std::string hardcopyPattern = "zotrel-copy-%d.png";
int hardcopyNumber = 0;

//%d becomes the copy's number and %% a percent sign; any other % is taken as it stands,
//so that no pattern from the environment is ever used as a format
std::string hardcopyName(const std::string& pattern, int number) {
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      name += std::to_string(number);
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      name += '%';
      ++i;
    } else {
      name += pattern[i];
    }
  }
  return name;
}

void copyHandler() {
  //a tick that began before the caller held the outputs off finishes first
  awaitInterruptHandlers();
  writeScreenPng(hardcopyName(hardcopyPattern, ++hardcopyNumber).c_str());
}

void stopHandler() {}

// timer thread: IRQ 0 with no handler of the program: end of interrupt only
void irq0Handler() { outportb(0x00, 0x20); }
}  // namespace

void installPlatformVectors(const char* pattern) {
  if (pattern && *pattern) hardcopyPattern = pattern;
  hardcopyNumber = 0;
  setvect(0x05, copyHandler);
  setvect(0x06, stopHandler);
  setvect(0x08, irq0Handler);
}
