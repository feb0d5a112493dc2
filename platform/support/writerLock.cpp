// The writer's lock and its mark.
#include "platform/support/writerLock.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr off_t markBase = off_t(1) << 62;   // past any file this machine can hold
constexpr off_t markSpan = off_t(1) << 32;   // room for every pid (pid_max is at most 2^22)

struct flock range(short type, off_t start, off_t length) {
  struct flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = length;
  return l;
}

// a file system that keeps no locks (some network and FUSE ones) cannot guard the file: it is
// written as before
int setLock(int fd, struct flock l) {
  while (fcntl(fd, F_OFD_SETLK, &l) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
    return errno == EACCES ? EAGAIN : errno;
  }
  return 0;
}

// the process whose mark stands in the way of a lock of type over the marks' stretch; 0: none
pid_t markedBy(int fd, short type) {
  struct flock l = range(type, markBase, markSpan);
  if (fcntl(fd, F_OFD_GETLK, &l) != 0 || l.l_type == F_UNLCK) return 0;
  if (l.l_start < markBase || l.l_start >= markBase + markSpan) return 0;
  return pid_t(l.l_start - markBase);
}
}  // namespace

int lockForWriting(int fd, pid_t& holder) {
  holder = 0;
  if (int error = setLock(fd, range(F_WRLCK, 0, markBase)); error != 0) {
    if (error == EAGAIN) holder = markedBy(fd, F_WRLCK);
    return error;
  }
  return setLock(fd, range(F_WRLCK, markBase + getpid(), 1));
}

std::string writerLockFailure(int error, pid_t holder) {
  if (error != EAGAIN) return std::string("cannot be locked for writing: ") + std::strerror(error);
  if (holder > 0) return "another ZOTREL (process " + std::to_string(holder) + ") is writing it";
  return "another process holds it locked for writing";
}

int markFolder(int directoryFd, pid_t& other) {
  other = 0;
  if (int error = setLock(directoryFd, range(F_RDLCK, markBase + getpid(), 1)); error != 0) return error;
  other = markedBy(directoryFd, F_WRLCK);  //a write lock meets every read lock but our own
  return 0;
}
