// The held files, by device and inode: a name may change, the file it was does not.
#include "platform/control/heldFiles.h"
#include <sys/stat.h>
#include <mutex>
#include <vector>

namespace {
struct Held {
  dev_t device;
  ino_t inode;
};
std::mutex heldMutex;
std::vector<Held> held;

void note(const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode) && !S_ISFIFO(st.st_mode)) return;
  std::lock_guard<std::mutex> lock(heldMutex);
  held.push_back({st.st_dev, st.st_ino});
}
}  // namespace

void holdFile(int fd) {
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0) note(st);
}

void holdFileNamed(const char* path) {
  struct stat st;
  if (path && lstat(path, &st) == 0) note(st);
}

bool fileHeld(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> lock(heldMutex);
  for (const Held& h : held)
    if (h.device == device && h.inode == inode) return true;
  return false;
}
