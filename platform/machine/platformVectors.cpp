// The machine's own handlers behind 05h (COPY: hard copy of the screen), 06h (STOP) and
// 08h (IRQ 0: end of interrupt only), in place before the program starts.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/machine/i8259.h"
#include "platform/notice.h"
#include "platform/safePath.h"
#include "platform/screen.h"
#include "platform/timing.h"

namespace {
std::string hardcopyPattern = "zotrel-copy-%d.png";
int hardcopyNumber = 0;
constexpr int hardcopyAttempts = 100000;  //numbers taken by earlier runs are stepped over

//%d becomes the copy's number and %% a percent sign; any other % is taken as it stands,
//so that no pattern from the environment is ever used as a format
std::string hardcopyName(const std::string& pattern, int number) {
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      name += std::to_string(number);
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      name += '%';
      ++i;
    } else {
      name += pattern[i];
    }
  }
  return name;
}

//One hard copy into a new file: 0, or the system's reason. No file is ever replaced: each copy
//takes the next number whose name is free, by an exclusive create (which never follows a link
//either), and its directory is reached without following a link another user planted.
int writeHardcopy(std::string& name) {
  bool numbered = hardcopyName(hardcopyPattern, 1) != hardcopyName(hardcopyPattern, 2);
  for (int attempt = 0; attempt < hardcopyAttempts; ++attempt) {
    name = hardcopyName(hardcopyPattern, ++hardcopyNumber);
    std::string dir;
    if (int error = resolvePath(directoryOf(name).c_str(), dir); error != 0) return error;
    std::string path = (dir == "/" ? "" : dir) + "/" + baseOf(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && numbered) continue;
      return errno;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
      int error = errno;
      close(fd);
      unlink(path.c_str());
      return error;
    }
    errno = 0;
    bool ok = writeScreenPngTo(file);
    int error = errno;
    if (std::fclose(file) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok) return 0;
    unlink(path.c_str());  //made by us just now: no half picture stays
    return error ? error : EIO;
  }
  return EEXIST;
}

void copyHandler() {
  //a tick that began before the caller held the outputs off finishes first
  awaitInterruptHandlers();
  std::string name;
  if (int error = writeHardcopy(name); error != 0)
    postNotice("COPY: " + name + ": no hard copy (" + std::strerror(error) + ")");
}

void stopHandler() {}

// timer thread: IRQ 0 with no handler of the program: end of interrupt only
void irq0Handler() { outportb(0x00, 0x20); }
}  // namespace

void installPlatformVectors(const char* pattern) {
  if (pattern && *pattern) hardcopyPattern = pattern;
  hardcopyNumber = 0;
  setvect(0x05, copyHandler);
  setvect(0x06, stopHandler);
  setvect(0x08, irq0Handler);
}
