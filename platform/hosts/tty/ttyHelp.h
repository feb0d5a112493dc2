// The keys over the screen: at 24 rows the terminal leaves out the help line (row 25), so F1,
// a key the editor has no use for, lays the help line and the keys over the bottom rows until
// the next key.
#pragma once
#include "platform/hosts/tty/ttyRender.h"

constexpr int ttyHelpRows = 8;          // a title, the keys, and the help line at the bottom

const char* const* ttyHelpKeyLines();   // the key lines (ASCII, at most 80 columns), null-terminated
void overlayTtyHelp(TtyFrame& frame);   // over the frame's last ttyHelpRows rows; the help line from its row 25
