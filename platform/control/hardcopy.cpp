// Hard copies on a thread of their own: the main flow copies the screen off and hands it on;
// the writer composes, encodes and writes it, and is the only one to touch the numbering
// while it runs.
#include "platform/control/hardcopy.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/control/notice.h"
#include "platform/machine/screen.h"
#include "platform/support/safePath.h"

namespace {
std::string hardcopyPattern = "zotrel-copy-%d.png";
int hardcopyNumber = 0;                   // the writer's while one is under way, else the main flow's
constexpr int hardcopyAttempts = 100000;  // numbers taken by earlier runs are stepped over

std::mutex guard;
bool underWay = false;        // guarded: asked for, or being written
std::atomic<bool> seenUnderWay{false};  // the same, for a look without the lock
bool wanted = false;          // guarded: asked for, the picture not taken yet
long droppedMeanwhile = 0;    // guarded: COPYs dropped while this one is under way
std::atomic<long> written{0}, failed{0}, dropped{0};
std::thread writer;           // the main flow's: started and joined there
ScreenPicture picture;        // the writer's while one is being written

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
    bool ok = writePicturePngTo(file, picture);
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

void told(const std::string& name, long droppedCount) {
  if (droppedCount > 0)
    postNotice("COPY: " + name + ": " + std::to_string(droppedCount) + " more dropped while it was being written");
}

void writeOne() {
  std::string name;
  int error = writeHardcopy(name);
  if (error != 0) {
    failed.fetch_add(1);
    postNotice("COPY: " + name + ": no hard copy (" + std::strerror(error) + ")");
  } else {
    written.fetch_add(1);
  }
  long n;
  {
    std::lock_guard<std::mutex> hold(guard);
    n = droppedMeanwhile;
    droppedMeanwhile = 0;
    underWay = false;
    seenUnderWay.store(false);
  }
  told(name, n);
}
}  // namespace

void setHardcopyPattern(const char* pattern) {
  finishHardcopy();
  hardcopyPattern = pattern && *pattern ? pattern : "zotrel-copy-%d.png";
  hardcopyNumber = 0;
}

void requestHardcopy() {
  std::lock_guard<std::mutex> hold(guard);
  if (underWay) {
    ++droppedMeanwhile;
    dropped.fetch_add(1);
    return;
  }
  underWay = wanted = true;
  seenUnderWay.store(true);
}

void startRequestedHardcopy() {
  {
    std::lock_guard<std::mutex> hold(guard);
    if (!wanted) return;
    wanted = false;
  }
  if (writer.joinable()) writer.join();  // done with its copy (nothing was under way): gone at once
  takePicture(picture);
  try {
    writer = std::thread(writeOne);
  } catch (const std::system_error& e) {
    {
      std::lock_guard<std::mutex> hold(guard);
      droppedMeanwhile = 0;
      underWay = false;
      seenUnderWay.store(false);
    }
    failed.fetch_add(1);
    postNotice(std::string("COPY: no hard copy (") + std::strerror(e.code().value()) + ")");
  }
}

void finishHardcopy() {
  if (writer.joinable()) writer.join();
  std::lock_guard<std::mutex> hold(guard);
  wanted = underWay = false;  // asked for and never started (the program ended first): not made
  seenUnderWay.store(false);
  droppedMeanwhile = 0;
}

bool hardcopyUnderWay() { return seenUnderWay.load(); }

HardcopyCounts hardcopyCounts() { return {written.load(), failed.load(), dropped.load()}; }
