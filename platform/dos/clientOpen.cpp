// A remote client's files: a plain name in the working directory, opened by that directory's
// descriptor without following a link, and only a file the client may use (platform/clientFiles.h).
#include "platform/dos/textStream.h"
#include "platform/dos/textfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/control/clientFiles.h"

namespace {
//A resource the system ran out of says nothing about the name asked for; any other failure
//to find or open it might (a link, another user's file), so it reads as no such file.
int lookupFailure(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM ? error : ENOENT;
}

//The file of that name in the directory, opened to be read without following a link, when it
//is one a client may use: only a regular file is opened at all (a device or a FIFO is never
//opened), and the descriptor must be the file first seen.
int openClientFile(int dir, const char* name, int& error) {
  struct stat seen, st;
  if (fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    return -1;
  }
  if (!S_ISREG(seen.st_mode)) {
    error = EPERM;
    return -1;
  }
  int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino || !clientMayUse(fd) ||
      fcntl(fd, F_SETFL, O_RDONLY) != 0) {   //reads wait again, as for any file
    close(fd);
    error = EPERM;
    return -1;
  }
  return fd;
}

int openWorkingDirectory() { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

//A client's file: one it may use, or none at all. Whatever the reason a name is not read, the
//answer is the same ENOENT, so that it never tells whether another user's file is there.
TextFile* openReadHere(const char* name) {
  int dir = openWorkingDirectory();
  if (dir < 0) {
    textFailWith(errno);
    return nullptr;
  }
  int error = 0;
  int fd = openClientFile(dir, name, error);
  close(dir);
  if (fd < 0) {
    textFailWith(lookupFailure(error));
    return nullptr;
  }
  return textStreamOn(fd);
}

//A client's store: a new name, or a file it may use (checked on its descriptor). The new file
//is written beside it in the same directory, opened once, and put in place by that directory's
//descriptor at the close: without replacing anything when the name was free, and only over
//the very file checked when it was not. Refused: EPERM.
TextFile* openWriteHere(const char* name) {
  int dir = openWorkingDirectory();
  if (dir < 0) {
    textFailWith(errno);
    return nullptr;
  }
  struct stat old {};
  bool exists = false;
  int error = 0;
  int fd = openClientFile(dir, name, error);
  if (fd >= 0) {
    exists = fstat(fd, &old) == 0;
    close(fd);
    if (!exists) error = errno;
    else if (geteuid() != 0 && !(old.st_mode & S_IWUSR)) error = EACCES;   //read-only to its owner: as f10 keeps it
  } else if (error == ENOENT) {
    error = 0;   //a new file
  } else {
    error = error == EMFILE || error == ENFILE || error == ENOMEM ? error : EPERM;
  }
  if (error) {
    close(dir);
    textFailWith(error);
    return nullptr;
  }
  std::string temporary;
  fd = -1;
  for (int attempt = 0; attempt < textTempAttempts && fd < 0; ++attempt) {
    temporary = textTemporaryName();   //bounded: a name of 255 bytes has room for no suffix
    fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);  //umask applies
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    textFailWith(errno);
    close(dir);
    return nullptr;
  }
  if (exists && fchmod(fd, old.st_mode & 07777) != 0) {
    textFailWith(errno);
    close(fd);
    unlinkat(dir, temporary.c_str(), 0);
    close(dir);
    return nullptr;
  }
  TextFile* f = textWriterOn(fd, name, temporary);
  f->directory = dir;
  f->replaces = exists;
  f->device = old.st_dev;
  f->inode = old.st_ino;
  f->told = false;  //its client is answered; what the session edits after it is not in it
  return f;
}

}  // namespace

//The new file in place of the client's name. A free name is taken only while still free; a
//name is replaced only while it still leads to the file checked at the open. Between that
//last look and the rename only someone who may rename our entries in this directory could
//change it: in a sticky directory (/tmp) nobody but us and the directory's owner.
int putClientFile(TextFile* f) {
  const char* temp = f->temporary.c_str();
  const char* name = f->target.c_str();
  if (!f->replaces) {
    if (renameat2(f->directory, temp, f->directory, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? EPERM : errno;
    //a file system without it: a hard link is made only where no name is
    if (linkat(f->directory, temp, f->directory, name, 0) != 0) return errno == EEXIST ? EPERM : errno;
    unlinkat(f->directory, temp, 0);
    return 0;
  }
  struct stat now;
  if (fstatat(f->directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
      now.st_dev != f->device || now.st_ino != f->inode)
    return EPERM;
  return renameat(f->directory, temp, f->directory, name) == 0 ? 0 : errno;
}


TextFile* textOpenHere(const char* name, const char* mode) {
  if (!name || !plainFileName(name) || !mode) {
    textFailWith(EINVAL);
    return nullptr;
  }
  if (mode[0] == 'r') return openReadHere(name);
  if (mode[0] == 'w') return openWriteHere(name);
  textFailWith(EINVAL);
  return nullptr;
}
