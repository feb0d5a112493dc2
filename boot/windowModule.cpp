// Loading the window: SDL and the display and sound libraries behind it come in with the module,
// so that a headless or terminal run never maps them (nor locks them with the process's memory).
#include "boot/windowModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

#ifdef ZOTREL_WINDOW_MODULE
void* module = nullptr;
bool tried = false;

// beside the program itself, whatever the current directory
std::string modulePath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ZOTREL_WINDOW_MODULE;
  self[n] = 0;
  std::string dir(self);
  return dir.substr(0, dir.rfind('/') + 1) + ZOTREL_WINDOW_MODULE;
}

void* symbol(const char* name) {
  if (!tried) {
    tried = true;
    module = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) std::fprintf(stderr, "zotrel: the window cannot be loaded: %s\n", dlerror());
  }
  return module ? dlsym(module, name) : nullptr;
}
#else
void* symbol(const char*) { return nullptr; }
#endif

bool displayNamed() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

bool windowDisplayReachable() {
  if (!displayNamed()) return false;  // nothing to open on: the module stays unloaded
  auto reachable = reinterpret_cast<bool (*)()>(symbol("zotrelWindowReachable"));
  return reachable && reachable();
}

const Host* windowHost(int scale) {
  auto host = reinterpret_cast<const Host* (*)(int)>(symbol("zotrelWindowHost"));
  return host ? host(scale) : nullptr;
}
