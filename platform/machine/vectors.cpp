// The interrupt vector table. The platform's own handlers stand behind 05h, 06h and 08h.
#include <atomic>
#include "platform/dos/vectors.h"

namespace {
std::atomic<InterruptHandler> table[256];
}

InterruptHandler getvect(int vector) { return table[vector & 0xFF].load(); }
void setvect(int vector, InterruptHandler handler) { table[vector & 0xFF].store(handler); }
void callInterrupt(int vector) {
  if (InterruptHandler h = table[vector & 0xFF].load()) h();
}
