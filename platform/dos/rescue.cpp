// The rescue file: made with an exclusive create, so that nothing existing is replaced and no
// link, planted or not, is followed; its directories are made private to the user.
#include "platform/dos/rescue.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>
#include "platform/control/notice.h"
#include "platform/support/safePath.h"

namespace {
// Bounds the names tried in one directory: the last attempt, 99, ends in "-100". If all are taken,
// the error is EEXIST and the search moves on to the next directory.
constexpr int nameAttempts = 100;

// every missing directory of path, private to the user; 0 or an errno
int makeDirectories(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  std::string parent = directoryOf(path);
  // Parents are made first, since mkdir adds one level only; the tests against path itself, "."
  // and "/" end the recursion.
  if (parent != path && parent != "." && parent != "/")
    if (int error = makeDirectories(parent); error != 0) return error;
  // EEXIST counts as success because another process may have made the directory since the stat.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// The order is the order of preference, and openRescueFile's place indexes it. Unset or relative
// variables add no entry, so with HOME alone set, 0 is the state directory and 1 is /tmp. The last
// entry is always added.
std::vector<std::string> rescueDirectories() {
  std::vector<std::string> dirs;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') dirs.push_back(std::string(state) + "/zotrel");
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') dirs.push_back(std::string(home) + "/.local/state/zotrel");
  const char* temporary = std::getenv("TMPDIR");
  dirs.push_back(temporary && temporary[0] == '/' ? temporary : "/tmp");
  return dirs;
}

// "ZOTREL.DAT" -> "ZOTREL-20261220-101500.DAT", "-2" and on after the time when taken
std::string rescueName(const std::string& name, const char* stamp, int attempt) {
  std::string base = baseOf(name);
  size_t dot = base.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
  std::string n = stem + "-" + stamp;
  if (attempt > 0) n += "-" + std::to_string(attempt + 1);
  return n + ext;
}
}  // namespace

TextFile* openRescueFile(const char* name, std::string& path, int& error, int& place) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // Stays the answer when place is already past the last directory and the loop never runs.
  error = ENOENT;
  const std::vector<std::string> dirs = rescueDirectories();
  // place is not advanced on success, so a caller that wants the next directory must raise it
  // first.
  for (; place < int(dirs.size()); ++place) {
    const std::string& dir = dirs[size_t(place)];
    std::string real;
    if ((error = makeDirectories(dir)) != 0 || (error = resolvePath(dir.c_str(), real)) != 0) continue;
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
      path = (real == "/" ? "" : real) + "/" + rescueName(name ? name : "ZOTREL.DAT", stamp, attempt);
      if (TextFile* file = textCreate(path.c_str())) return file;
      error = textLastError();
      // Only a taken name is worth another try; any other error moves on to the next directory.
      if (error != EEXIST) break;
    }
  }
  path.clear();
  return nullptr;
}

void reportLostSave(const char* name, int reason, const std::string& rescuedIn, int rescueReason) {
  // A reason of 0 becomes EIO, since strerror(0) would describe no error.
  std::string line = std::string(name) + ": the table could not be saved (" + std::strerror(reason ? reason : EIO) + "); ";
  if (!rescuedIn.empty()) line += "it is kept in " + rescuedIn;
  else line += "it could not be rescued either (" + std::string(std::strerror(rescueReason ? rescueReason : EIO)) + ")";
  postNotice(line);
}
