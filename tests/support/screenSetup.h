// The screen as start-up leaves it before drawScreen: graphics open on the current host,
// 25-line text mode, the whole screen as window, no function-key line, no cursor.
#pragma once
#include "platform/conio.h"
#include "platform/graphics.h"

inline void openTestScreen() {
  int driver = PC98, mode = PC98C8;
  initgraph(&driver, &mode, "");
  textmode(0);
  window(1, 1, 80, 25);
  hideFunctionKeyLine();
  _setcursortype(0);
}
