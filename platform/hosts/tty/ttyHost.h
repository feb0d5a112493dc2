// The terminal: text layer in colour, graphics in braille below blank cells, xterm keys.
#pragma once
#include "platform/machine/host.h"
bool        ttyAvailable();     // standard input and output are a terminal
const Host* ttyHost();
