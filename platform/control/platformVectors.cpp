// The machine's own handlers behind 05h (COPY: hard copy of the screen), 06h (STOP) and
// 08h (IRQ 0: end of interrupt only), in place before the program starts.
#include "platform/control/hardcopy.h"
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/machine/timing.h"

namespace {
//the picture and the file come after the interrupt (startRequestedHardcopy): the outputs the
//program holds off while it runs are held for no longer than this. A tick run ahead of its
//deadline before the program held them still has its writes in the latch: they reach the lines
//before the handler returns, as they would have before the program's hold on one CPU
void copyHandler() {
  awaitLinesReleased();
  requestHardcopy();
}

void stopHandler() {}

// timer thread: IRQ 0 with no handler of the program: end of interrupt only
void irq0Handler() { outportb(0x00, 0x20); }
}  // namespace

void installPlatformVectors(const char* pattern) {
  setHardcopyPattern(pattern);
  setvect(0x05, copyHandler);
  setvect(0x06, stopHandler);
  setvect(0x08, irq0Handler);
}
