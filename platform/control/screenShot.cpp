// shot: the screen as files a test or a person can compare.
#include "platform/control/screenShot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "platform/support/visibleText.h"

namespace {
// Writes one screen to several files that share a path prefix; each is tried even when an earlier
// one failed, and each failure is told on standard error.
bool (*windowShot)(const char* path) = nullptr;
}

void setWindowShot(bool (*shot)(const char* path)) { windowShot = shot; }

bool takeScreenShot(const std::string& path) {
  bool ok = true;
  if (windowShot && !windowShot((path + ".window.png").c_str())) {
    std::fprintf(stderr, "zotrel: shot: cannot write %s.window.png\n", path.c_str());
    ok = false;
  }
  // The write comes first and graphicsOpen() is asked only when it fails: with no graphics open, a
  // missing picture is no error.
  if (!writeScreenPng((path + ".png").c_str()) && graphicsOpen()) {
    std::fprintf(stderr, "zotrel: shot: cannot write %s.png\n", visibleText(path).c_str());
    ok = false;
  }
  if (!writeTextDump((path + ".txt").c_str())) {
    std::fprintf(stderr, "zotrel: shot: cannot write %s.txt: %s\n", visibleText(path).c_str(), std::strerror(errno));
    ok = false;
  }
  if (!writeAttributeDump((path + ".attr").c_str())) {
    std::fprintf(stderr, "zotrel: shot: cannot write %s.attr: %s\n", visibleText(path).c_str(), std::strerror(errno));
    ok = false;
  }
  // False does not mean nothing was written: the files that succeeded stay on disk.
  return ok;
}
