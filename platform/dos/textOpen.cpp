// The program's own text files: "rt" a data file, "wt" the save beside its name, and a new
// file made here and now (the rescue).
#include "platform/dos/textStream.h"
#include "platform/dos/textfile.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/support/safePath.h"

namespace {
//A FIFO, a socket or a device is no data file: it may never end, and opening it may wait for
//a writer or move a modem line. Like a directory, it is a file that cannot be opened.
TextFile* openRead(const char* name) {
  std::string real;  //a link planted by another user is no file of ours, whatever the system's setting
  if (int error = resolvePath(name, real); error != 0) {
    textFailWith(error);
    return nullptr;
  }
  struct stat st;
  if (stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    textFailWith(EINVAL);
    return nullptr;
  }
  int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);  //O_NONBLOCK: a FIFO put there since never holds the open
  if (fd < 0) {
    textFailWith(errno);
    return nullptr;
  }
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  //a directory is no file to read
    textFailWith(EISDIR);
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {  //put there since the look
    textFailWith(EINVAL);
    close(fd);
    return nullptr;
  }
  TextFile* f = textStreamOn(fd);
  noteFileRead(real);
  return f;
}

//Where the new file goes: the name itself, or the file a symbolic link leads to (the link
//stays), the links followed only where a link planted by another user cannot lead us.
//Refused: a directory, a device or any other file that is not a plain one, a dangling,
//looping or planted link, and a file that may not be written (the runtime could not have
//opened it for writing).
bool resolveTarget(const char* name, std::string& target, struct stat& old, bool& exists) {
  struct stat st;
  if (int error = resolvePath(name, target); error != 0) return textFailWith(error);
  if (lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return textFailWith(errno);
    struct stat own;
    if (lstat(name, &own) == 0) return textFailWith(ENOENT);  //a dangling link makes no file
    exists = false;
    return true;
  }
  if (S_ISDIR(st.st_mode)) return textFailWith(EISDIR);
  if (!S_ISREG(st.st_mode)) return textFailWith(EINVAL);
  if (access(target.c_str(), W_OK) != 0) return textFailWith(errno);
  exists = true;
  old = st;
  return true;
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

}  // namespace

TextFile* textOpen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  if (mode[0] == 'r') return openRead(name);
  if (mode[0] == 'w') return openWrite(name);
  return nullptr;
}

TextFile* textCreate(const char* path) {
  if (!path || !*path) return nullptr;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  //never an existing file, nor through a link
  if (fd < 0) {
    textFailWith(errno);
    return nullptr;
  }
  return textWriterOn(fd, path, path);  //written in place: a failed close removes it
}

namespace {
std::vector<std::string> partsOf(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool sameFile(const std::string& path, const struct stat& file) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}
}  // namespace

//The working directory as getcwd gives it has no link in it, so ".." leads where its name says,
//and the parts the path shares with it are those very directories.
bool plainFileAt(const char* path, std::string& fromHere) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string rest = path;
  if (rest[0] != '/') {
    fromHere = "./" + rest;
    return true;
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return false;
  std::vector<std::string> here = partsOf(cwd), there = partsOf(rest);
  size_t shared = 0;
  while (shared < here.size() && shared + 1 < there.size() && here[shared] == there[shared]) ++shared;
  std::string relative;
  for (size_t i = shared; i < here.size(); ++i) relative += "../";
  if (relative.empty()) relative = "./";
  for (size_t i = shared; i < there.size(); ++i) relative += there[i] + (i + 1 < there.size() ? "/" : "");
  if (!sameFile(relative, st)) {  //a part of it that means otherwise: the whole path from the root
    relative.clear();
    for (size_t i = 0; i < here.size(); ++i) relative += "../";
    relative = (relative.empty() ? "./" : relative) + rest.substr(rest.find_first_not_of('/'));
  }
  fromHere = relative;
  return true;
}
