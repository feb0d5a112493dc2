// Component by component, as the kernel walks a path: every link met is checked where it
// stands before its text is spliced in, so no link planted by another user leads us anywhere.
#include "platform/safePath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
  if (error == ENXIO) why += " (a FIFO that no one reads)";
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
