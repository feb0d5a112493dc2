// A host that shows nothing (its open answers testHostOpenResult), and the screen as start-up
// leaves it before drawScreen: graphics open on the current host, 25-line text mode, the
// whole screen as window, no function-key line, no cursor.
#pragma once
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"
#include "platform/machine/host.h"

inline int testHostOpenResult = 0;                 // -1: the host cannot present graphics
inline int testHostOpen() { return testHostOpenResult; }
inline void testHostNoop() {}
inline void testHostNoWait(int) {}
inline const Host testHost{"test", testHostOpen, testHostNoop, testHostNoWait, testHostNoop, nullptr, nullptr};

inline void openTestScreen() {
  int driver = PC98, mode = PC98C8;
  initgraph(&driver, &mode, "");
  textmode(0);
  window(1, 1, 80, 25);
  hideFunctionKeyLine();
  _setcursortype(0);
}
