// The window host lives in a module beside the program, loaded only when a window is wanted.
#pragma once
#include "platform/machine/host.h"

bool        windowDisplayReachable();   // a display is named and the window could open on it
const Host* windowHost(int scale);      // the window host, or null when its module cannot be loaded
