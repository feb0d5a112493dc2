// The never-half save: a "wt" stream writes ".zotrel-<pid>-<n>.tmp" in its name's directory,
// and the close flushes it, syncs it, renames it over the name and syncs the directory, so a
// failed save never leaves a half-written file in the old one's place.
#include "platform/dos/textStream.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/support/safePath.h"

namespace {
int syncDirectoryFd(int fd) {
  int rc = fsync(fd);
  if (rc != 0 && (errno == EINVAL || errno == EROFS)) rc = 0;  //the file system cannot sync a directory
  return rc;
}

int syncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = syncDirectoryFd(fd);
  close(fd);
  return rc;
}

//the new file in place: 0, or the errno
int putInPlace(TextFile* f) {
  if (f->temporary == f->target) return 0;
  if (f->directory >= 0) return putClientFile(f);
  return rename(f->temporary.c_str(), f->target.c_str()) == 0 ? 0 : errno;
}
}  // namespace

std::string textTemporaryName() {
  static std::atomic<unsigned> next{0};
  return ".zotrel-" + std::to_string(getpid()) + "-" + std::to_string(next.fetch_add(1)) + ".tmp";
}

//the stream's own new file goes; the name's file stays as it was
void removeTemporary(TextFile* f) {
  if (f->directory >= 0) unlinkat(f->directory, f->temporary.c_str(), 0);
  else unlink(f->temporary.c_str());
}

TextFile* createBeside(const std::string& target, const struct stat& old, bool exists) {
  std::string dir = directoryOf(target);
  std::string beside = dir == "/" ? "/" : dir + "/";
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < textTempAttempts && fd < 0; ++attempt) {
    temporary = beside + textTemporaryName();
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  //umask applies
    if (fd < 0 && errno != EEXIST) {
      textFailWith(errno);
      return nullptr;
    }
  }
  if (fd < 0) {
    textFailWith(EEXIST);
    return nullptr;
  }
  if (exists) {
    if (fchmod(fd, old.st_mode & 07777) != 0) {
      textFailWith(errno);
      close(fd);
      unlink(temporary.c_str());
      return nullptr;
    }
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {}  //not allowed: the file becomes ours
    }
  }
  return textWriterOn(fd, target, temporary);
}

int replaceOnClose(TextFile* f) {
  bool ok = !f->failed && textFlush(f);
  if (ok && fsync(f->fd) != 0 && errno != EINVAL) ok = textFailWith(errno);  //EINVAL: cannot sync at all
  if (close(f->fd) != 0 && ok) ok = textFailWith(errno);
  f->fd = -1;
  if (ok)
    if (int error = putInPlace(f)) ok = textFailWith(error);
  if (!ok) {
    removeTemporary(f);
    textRelease(f);
    return -1;
  }
  //the new file is in place; the directory entry is made durable as well
  int rc = f->directory >= 0 ? syncDirectoryFd(f->directory) : syncDirectory(directoryOf(f->target));
  if (rc != 0) textFailWith(errno);
  if (rc == 0 && f->temporary != f->target && f->told) noteFileSaved(f->named);  //a rescue is no save
  textRelease(f);
  return rc == 0 ? 0 : -1;
}

