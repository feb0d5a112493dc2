// The window host as a module of its own: boot loads it (and SDL with it) only when a window
// is wanted, so a headless run maps none of the window's libraries.
#include "platform/hosts/sdl/sdlHost.h"

extern "C" {
bool        zotrelWindowReachable() { return sdlDisplayReachable(); }
const Host* zotrelWindowHost(int scale) { return sdlHost(scale); }
}
