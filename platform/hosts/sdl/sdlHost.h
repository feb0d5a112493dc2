// The window: the composed screen scaled by a whole factor, SDL keys.
#pragma once
#include "platform/machine/host.h"
bool        sdlDisplayReachable();   // a display the window can open on
const Host* sdlHost(int scale);        // scale 0: the largest whole factor that fits the display
