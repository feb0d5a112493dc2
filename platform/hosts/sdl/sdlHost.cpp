// Placeholder until the window host lands.
#include "platform/hosts/sdl/sdlHost.h"
bool sdlDisplayReachable() { return false; }
const Host* sdlHost(int) { return nullptr; }
