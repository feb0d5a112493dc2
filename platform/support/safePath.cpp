// Component by component, as the kernel walks a path: every link met is checked where it
// stands before its text is spliced in, so no link planted by another user leads us anywhere.
#include "platform/support/safePath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int linkLimit = 40;  // the kernel's own bound before ELOOP

// parts in reverse, so that the next one is at the back
void pushParts(const std::string& text, std::vector<std::string>& parts) {
  size_t end = text.size();
  while (end > 0) {
    size_t slash = text.rfind('/', end - 1);
    size_t begin = slash == std::string::npos ? 0 : slash + 1;
    if (end > begin) parts.push_back(text.substr(begin, end - begin));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// the rule of fs.protected_symlinks: a sticky world-writable directory lets us follow only
// our own links and those of the directory's owner
bool mayFollow(const struct stat& link, const std::string& directory) {
  if (link.st_uid == geteuid()) return true;
  struct stat dir;
  if (stat(directory.empty() ? "/" : directory.c_str(), &dir) != 0) return false;
  if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return true;
  return dir.st_uid == link.st_uid;
}
// procfs's links to open files (/proc/self/fd/1, where /dev/stdout leads) may name what no
// path names ("pipe:[…]"): only the kernel follows them. No user can plant a link there.
bool procfsLink(const struct stat& link) {
  struct stat proc;
  return stat("/proc", &proc) == 0 && proc.st_dev == link.st_dev;
}
}  // namespace

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opening a FIFO for writing waits for a reader, and no signal ends that wait (the handlers
// restart it): without one the open fails at once. The descriptor then blocks as usual.
int openWithoutWaiting(const char* path) {
  int fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

std::string openFailure(int error) {
  std::string why = std::strerror(error);
  if (error == ENXIO || error == EPIPE) why += " (a FIFO that no one reads)";
  if (error == EAGAIN) why += " (a reader that takes nothing)";
  return why;
}

int resolvePath(const char* path, std::string& resolved) {
  if (!path || !*path) return ENOENT;
  std::string done;  // the real directories so far, absolute, without a trailing slash ("" is the root)
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return errno;
    done = cwd;
    if (done == "/") done.clear();
  }
  std::vector<std::string> parts;
  pushParts(path, parts);
  int links = 0;
  while (!parts.empty()) {
    std::string part = std::move(parts.back());
    parts.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      done.resize(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    std::string next = done + "/" + part;
    struct stat st;
    if (lstat(next.c_str(), &st) != 0) {
      if (errno == ENOENT && parts.empty()) {  // a file yet to be made
        resolved = next;
        return 0;
      }
      return errno;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > linkLimit) return ELOOP;
      if (!mayFollow(st, done)) return EACCES;
      if (procfsLink(st)) {
        resolved = next;
        for (; !parts.empty(); parts.pop_back()) resolved += "/" + parts.back();
        return 0;
      }
      std::string text(size_t(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
      ssize_t n = readlink(next.c_str(), text.data(), text.size());
      if (n < 0) return errno;
      if (n == 0) return ENOENT;
      text.resize(size_t(n));
      if (text[0] == '/') done.clear();
      pushParts(text, parts);
      continue;
    }
    if (!parts.empty() && !S_ISDIR(st.st_mode)) return ENOTDIR;
    done = std::move(next);
  }
  resolved = done.empty() ? "/" : done;
  return 0;
}

namespace {
// The resolved directory holds no link, unless it is procfs's (left to the kernel above): one
// that is there now was put there since, by whoever may write a directory on the way.
int openDirectory(const std::string& dir) {
  bool procfs = dir == "/proc" || dir.compare(0, 6, "/proc/") == 0;
  if (!procfs) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    int fd = int(syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how));
    if (fd >= 0 || errno != ENOSYS) return fd;
  }
  return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool onProcfs(int dirFd) {
  struct stat dir, proc;
  return fstat(dirFd, &dir) == 0 && stat("/proc", &proc) == 0 && dir.st_dev == proc.st_dev;
}
}  // namespace

int openOnce(const std::string& path, OpenedFile& file) {
  std::string resolved;
  if (int refused = resolvePath(path.c_str(), resolved); refused != 0) return refused;
  file.directory = openDirectory(directoryOf(resolved));
  if (file.directory < 0) return errno;
  file.name = baseOf(resolved);
  if (file.name.empty()) file.name = ".";  // the root: refused below as a directory
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  int error = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {  // a file that comes or goes meanwhile
    file.fd = openat(file.directory, file.name.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (file.fd >= 0) {
      file.created = true;
      return 0;
    }
    if (errno != EEXIST) break;
    file.fd = openat(file.directory, file.name.c_str(), flags | O_NONBLOCK);  // a FIFO no one reads: ENXIO at once
    if (file.fd < 0 && errno == ELOOP && onProcfs(file.directory))  // /proc/self/fd/1: the kernel's own links
      file.fd = openat(file.directory, file.name.c_str(), (flags & ~O_NOFOLLOW) | O_NONBLOCK);
    if (file.fd >= 0) break;
    if (errno != ENOENT) break;
  }
  if (file.fd < 0) {
    error = errno;
    if (error == EEXIST) error = EBUSY;  // ten rounds of a file that came and went
    closeOpened(file);
    return error;
  }
  struct stat st;
  if (fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) {  // a regular file is written as usual
    int f = fcntl(file.fd, F_GETFL);
    if (f >= 0) fcntl(file.fd, F_SETFL, f & ~O_NONBLOCK);
  }
  return 0;
}

void removeIfMade(OpenedFile& file) {
  if (!file.created || file.fd < 0 || file.directory < 0) return;
  struct stat mine, named;
  if (fstat(file.fd, &mine) == 0 && fstatat(file.directory, file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
    unlinkat(file.directory, file.name.c_str(), 0);
  file.created = false;
}

void closeOpened(OpenedFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  if (file.directory >= 0) ::close(file.directory);
  file.fd = file.directory = -1;
}
