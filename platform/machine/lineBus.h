// Inside the machine: the latches tell the line sinks that a bit changed.
#pragma once
#include <atomic>
#include "platform/machine/lines.h"

extern std::atomic<int> lineSinksActive;   // sinks added
extern std::atomic<int> lineListeners;     // sinks and the tap; 0 = a latch change goes no further
void linesChanged();                       // a latch changed: the sinks see the levels now (or at the release)
bool holdPortAccess(bool out, int port, uint8_t value); // the port bus: true when the line latch holds it for the port log
PortLogFn portLogFn();                     // the port log in use, null = off

inline void latchChanged() {               // the write path: one relaxed load when nobody listens
  if (lineListeners.load(std::memory_order_relaxed) != 0) linesChanged();
}
