// DOS text-mode streams over POSIX files. Writing goes to ".<name>.tmp-<pid>" in the same
// directory; textClose flushes it, syncs it, renames it over the name and syncs the directory,
// so a failed save never leaves a half-written file in the old one's place.
#include "platform/dos/textfile.h"
#include "platform/clientFiles.h"
#include "platform/earlySignals.h"
#include "platform/filesUsed.h"
#include "platform/safePath.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/vformat.h"

struct TextFile {
  int         fd = -1;
  bool        writing = false;
  bool        failed = false;
  bool        atEnd = false;
  int         pending = -1;       //a byte read after a CR that was not LF
  int         fill = 0;           //bytes in buffer
  int         next = 0;           //reading: next byte in buffer
  std::string target;             //writing: the file that is replaced on close
  std::string temporary;          //writing: the new file
  bool        told = true;        //writing: the save the exit line names (f10's), not a remote client's store
  std::string named;              //writing: the name as the program gave it, made absolute: what the exit line says
  int         directory = -1;     //writing a client's file: the directory both names are in
  bool        replaces = false;   //  the name held a file when it was opened
  dev_t       device = 0;         //  that file, which alone may be replaced
  ino_t       inode = 0;
  char        buffer[512];        //the DOS runtime's BUFSIZ
};

namespace {
constexpr int tempAttempts = 100;
constexpr int ctrlZ = 0x1A;             //the end-of-file mark of DOS text
int lastFailure = 0;                    //errno of the last failed open, write or close

bool failWith(int error) {
  lastFailure = error ? error : EIO;
  return false;
}

int readByte(TextFile* f) {
  if (f->next == f->fill) {
    if (f->atEnd || f->failed) return EOF;
    ssize_t n;
    do n = read(f->fd, f->buffer, sizeof f->buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) {
        f->failed = true;
        failWith(errno);
      } else {
        f->atEnd = true;
      }
      return EOF;
    }
    f->fill = int(n);
    f->next = 0;
    endIfSignalled();  //start-up ends at once on SIGTERM, SIGHUP or SIGINT, however long the file
  }
  return static_cast<unsigned char>(f->buffer[f->next++]);
}

//a byte of text mode: Ctrl-Z ends the file, whatever stands behind it (DOS tools pad with it)
int readTextByte(TextFile* f) {
  int c = readByte(f);
  if (c != ctrlZ) return c;
  f->atEnd = true;
  f->next = f->fill;
  return EOF;
}

//one character of text mode: CR LF reads as LF, any other CR stays a CR
int getText(TextFile* f) {
  int c;
  if (f->pending >= 0) {
    c = f->pending;
    f->pending = -1;
    return c;
  }
  c = readTextByte(f);
  if (c != '\r') return c;
  int after = readTextByte(f);
  if (after == '\n') return '\n';
  if (after != EOF) f->pending = after;
  return '\r';
}

bool flushBuffer(TextFile* f) {
  const char* p = f->buffer;
  int left = f->fill;
  while (left > 0) {
    ssize_t n = write(f->fd, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f->failed = true;
      return failWith(n < 0 ? errno : ENOSPC);
    }
    p += n;
    left -= int(n);
  }
  f->fill = 0;
  return true;
}

bool putByte(TextFile* f, char c) {
  if (f->fill == int(sizeof f->buffer) && !flushBuffer(f)) return false;
  f->buffer[f->fill++] = c;
  return true;
}

//A FIFO, a socket or a device is no data file: it may never end, and opening it may wait for
//a writer or move a modem line. Like a directory, it is a file that cannot be opened.
TextFile* openRead(const char* name) {
  std::string real;  //a link planted by another user is no file of ours, whatever the system's setting
  if (int error = resolvePath(name, real); error != 0) {
    failWith(error);
    return nullptr;
  }
  struct stat st;
  if (stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    failWith(EINVAL);
    return nullptr;
  }
  int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);  //O_NONBLOCK: a FIFO put there since never holds the open
  if (fd < 0) {
    failWith(errno);
    return nullptr;
  }
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  //a directory is no file to read
    failWith(EISDIR);
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {  //put there since the look
    failWith(EINVAL);
    close(fd);
    return nullptr;
  }
  TextFile* f = new TextFile;
  f->fd = fd;
  return f;
}

//Where the new file goes: the name itself, or the file a symbolic link leads to (the link
//stays), the links followed only where a link planted by another user cannot lead us.
//Refused: a directory, a device or any other file that is not a plain one, a dangling,
//looping or planted link, and a file that may not be written (the runtime could not have
//opened it for writing).
bool resolveTarget(const char* name, std::string& target, struct stat& old, bool& exists) {
  struct stat st;
  if (int error = resolvePath(name, target); error != 0) return failWith(error);
  if (lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return failWith(errno);
    struct stat own;
    if (lstat(name, &own) == 0) return failWith(ENOENT);  //a dangling link makes no file
    exists = false;
    return true;
  }
  if (S_ISDIR(st.st_mode)) return failWith(EISDIR);
  if (!S_ISREG(st.st_mode)) return failWith(EINVAL);
  if (access(target.c_str(), W_OK) != 0) return failWith(errno);
  exists = true;
  old = st;
  return true;
}

//the new file beside target, with the old one's permissions and, where allowed, its owner
TextFile* createBeside(const std::string& target, const struct stat& old, bool exists) {
  std::string dir = directoryOf(target);
  std::string stem = (dir == "/" ? "/" : dir + "/") + "." + baseOf(target) + ".tmp-" + std::to_string(getpid());
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < tempAttempts && fd < 0; ++attempt) {
    temporary = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  //umask applies
    if (fd < 0 && errno != EEXIST) {
      failWith(errno);
      return nullptr;
    }
  }
  if (fd < 0) {
    failWith(EEXIST);
    return nullptr;
  }
  if (exists) {
    if (fchmod(fd, old.st_mode & 07777) != 0) {
      failWith(errno);
      close(fd);
      unlink(temporary.c_str());
      return nullptr;
    }
    if (old.st_uid != geteuid() || old.st_gid != getegid()) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {}  //not allowed: the file becomes ours
    }
  }
  TextFile* f = new TextFile;
  f->fd = fd;
  f->writing = true;
  f->target = target;
  f->temporary = temporary;
  return f;
}

//The name in the working directory as it stands now, no link in it followed: a link of that
//name may lead elsewhere, or be put there after the save, but the file saved is this name.
std::string absoluteName(const char* name) {
  if (name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return name;
  std::string dir = cwd;
  std::string rest = name;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
  return (dir == "/" ? "" : dir) + "/" + rest;
}

TextFile* openWrite(const char* name) {
  std::string target;
  struct stat old {};
  bool exists = false;
  if (!name || !*name || !resolveTarget(name, target, old, exists)) return nullptr;
  TextFile* f = createBeside(target, old, exists);
  if (f) f->named = absoluteName(name);
  return f;
}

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
    failWith(errno);
    return nullptr;
  }
  int error = 0;
  int fd = openClientFile(dir, name, error);
  close(dir);
  if (fd < 0) {
    failWith(lookupFailure(error));
    return nullptr;
  }
  TextFile* f = new TextFile;
  f->fd = fd;
  return f;
}

//A client's store: a new name, or a file it may use (checked on its descriptor). The new file
//is written beside it in the same directory, opened once, and put in place by that directory's
//descriptor at the close: without replacing anything when the name was free, and only over
//the very file checked when it was not. Refused: EPERM.
TextFile* openWriteHere(const char* name) {
  int dir = openWorkingDirectory();
  if (dir < 0) {
    failWith(errno);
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
    failWith(error);
    return nullptr;
  }
  std::string stem = "." + std::string(name) + ".tmp-" + std::to_string(getpid());
  std::string temporary;
  fd = -1;
  for (int attempt = 0; attempt < tempAttempts && fd < 0; ++attempt) {
    temporary = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);  //umask applies
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    failWith(errno);
    close(dir);
    return nullptr;
  }
  if (exists && fchmod(fd, old.st_mode & 07777) != 0) {
    failWith(errno);
    close(fd);
    unlinkat(dir, temporary.c_str(), 0);
    close(dir);
    return nullptr;
  }
  TextFile* f = new TextFile;
  f->fd = fd;
  f->writing = true;
  f->target = name;
  f->temporary = temporary;
  f->directory = dir;
  f->replaces = exists;
  f->device = old.st_dev;
  f->inode = old.st_ino;
  f->told = false;  //its client is answered; what the session edits after it is not in it
  return f;
}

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

//the stream's own new file goes; the name's file stays as it was
void removeTemporary(TextFile* f) {
  if (f->directory >= 0) unlinkat(f->directory, f->temporary.c_str(), 0);
  else unlink(f->temporary.c_str());
}

void release(TextFile* f) {
  if (f->directory >= 0) close(f->directory);
  delete f;
}

//the new file in place: 0, or the errno
int putInPlace(TextFile* f) {
  if (f->temporary == f->target) return 0;
  if (f->directory >= 0) return putClientFile(f);
  return rename(f->temporary.c_str(), f->target.c_str()) == 0 ? 0 : errno;
}
}  // namespace

namespace {
std::string filesRead;   //full paths, ", " between
std::string fileSaved;

std::string fullPath(const char* name) {
  char* full = realpath(name, nullptr);
  std::string path = full ? full : name;
  std::free(full);
  return path;
}
}  // namespace

std::string textFilesRead() { return filesRead; }
const char* textFileSaved() { return fileSaved.empty() ? nullptr : fileSaved.c_str(); }

TextFile* textOpen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  if (mode[0] == 'r') {
    TextFile* f = openRead(name);
    if (f) filesRead += (filesRead.empty() ? "" : ", ") + fullPath(name);
    return f;
  }
  if (mode[0] == 'w') return openWrite(name);
  return nullptr;
}

TextFile* textOpenHere(const char* name, const char* mode) {
  if (!name || !plainFileName(name) || !mode) {
    failWith(EINVAL);
    return nullptr;
  }
  if (mode[0] == 'r') return openReadHere(name);
  if (mode[0] == 'w') return openWriteHere(name);
  failWith(EINVAL);
  return nullptr;
}

char* textGets(char* buffer, int size, TextFile* f) {
  if (!f || f->writing || size < 1) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = getText(f);
    if (c == EOF) break;
    buffer[n++] = char(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  if (f->failed) return nullptr;  //a read error is no end of file
  return n == 0 ? nullptr : buffer;
}

int textPrintf(TextFile* f, const char* format, ...) {
  if (!f || !f->writing || f->failed) return -1;
  FormatBuffer buffer;
  va_list args;
  va_start(args, format);
  Formatted text = vformat(buffer, format, args);
  va_end(args);
  if (text.length < 0) return -1;
  for (int i = 0; i < text.length; ++i) {
    if (text.text[i] == '\n' && !putByte(f, '\r')) return -1;
    if (!putByte(f, text.text[i])) return -1;
  }
  return text.length;
}

bool textError(TextFile* f) { return !f || f->failed; }

int textClose(TextFile* f) {
  if (!f) return -1;
  if (!f->writing) {
    int rc = f->fd >= 0 ? close(f->fd) : 0;
    delete f;
    return rc == 0 ? 0 : -1;
  }
  bool ok = !f->failed && flushBuffer(f);
  if (ok && fsync(f->fd) != 0 && errno != EINVAL) ok = failWith(errno);  //EINVAL: cannot sync at all
  if (close(f->fd) != 0 && ok) ok = failWith(errno);
  f->fd = -1;
  if (ok)
    if (int error = putInPlace(f)) ok = failWith(error);
  if (!ok) {
    removeTemporary(f);
    release(f);
    return -1;
  }
  //the new file is in place; the directory entry is made durable as well
  int rc = f->directory >= 0 ? syncDirectoryFd(f->directory) : syncDirectory(directoryOf(f->target));
  if (rc != 0) failWith(errno);
  if (rc == 0 && f->temporary != f->target && f->told) fileSaved = f->named;  //a rescue is no save
  release(f);
  return rc == 0 ? 0 : -1;
}

TextFile* textCreate(const char* path) {
  if (!path || !*path) return nullptr;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  //never an existing file, nor through a link
  if (fd < 0) {
    failWith(errno);
    return nullptr;
  }
  TextFile* f = new TextFile;
  f->fd = fd;
  f->writing = true;
  f->target = path;
  f->temporary = path;  //written in place: a failed close removes it
  return f;
}

int textLastError() { return lastFailure; }

void textDiscard(TextFile* f) {
  if (!f) return;
  if (f->fd >= 0) close(f->fd);
  if (f->writing) removeTemporary(f);
  release(f);
}
