// The path resolver on arbitrary path text, in a small tree with a sticky world-writable
// directory, a link planted in it by another user, a loop, and links up and to the root:
// it never crashes, and a path it resolves is absolute, plain (no "." or ".." parts, no
// doubled slash) and runs through no link at all; every part before the last exists. A path
// that reaches procfs (/dev/fd leads there) is handed on to the kernel from there.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzzFile.h"
#include "platform/support/safePath.h"

namespace {

std::string root;

void removeTree() {
  if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
}

bool makeTree() {
  const char* tmp = std::getenv("TMPDIR");
  root = std::string(tmp && *tmp ? tmp : "/tmp") + "/zotrel-fuzz-path-XXXXXX";
  if (!mkdtemp(root.data())) return false;
  std::atexit(removeTree);
  if (chdir(root.c_str()) != 0) return false;
  mkdir("dir", 0755);
  mkdir("sticky", 0777);
  chmod("sticky", 01777);
  FILE* f = std::fopen("dir/file", "w");
  if (f) std::fclose(f);
  if (symlink("../dir", "sticky/planted") == 0 && geteuid() == 0) lchown("sticky/planted", 65534, 65534);
  if (symlink("../dir", "sticky/ours") != 0) return false;
  if (symlink("loop", "loop") != 0 || symlink("..", "up") != 0 || symlink("/", "abs") != 0) return false;
  return symlink("missing", "dangling") == 0;
}

void checkResolved(const std::string& path) {
  FUZZ_CHECK(!path.empty() && path[0] == '/');
  struct stat proc, under;
  if (path.rfind("/proc/", 0) == 0 && stat("/proc", &proc) == 0 && lstat(path.substr(0, path.find('/', 6)).c_str(), &under) == 0 &&
      under.st_dev == proc.st_dev)
    return;  //through procfs's links (/dev/fd, /dev/stdout) the rest is the kernel's to follow
  FUZZ_CHECK(path == "/" || path.back() != '/');
  FUZZ_CHECK(path.find("//") == std::string::npos);
  FUZZ_CHECK((path + "/").find("/./") == std::string::npos);
  FUZZ_CHECK((path + "/").find("/../") == std::string::npos);
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    struct stat st;
    FUZZ_CHECK(lstat(path.substr(0, slash).c_str(), &st) == 0);
    FUZZ_CHECK(S_ISDIR(st.st_mode));  //a directory, never a link to one
  }
  struct stat last;
  if (lstat(path.c_str(), &last) == 0) FUZZ_CHECK(!S_ISLNK(last.st_mode));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = makeTree();
  if (!ready || size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  //no C string holds one
  std::string resolved;
  int error = resolvePath(text.c_str(), resolved);
  if (error == 0) checkResolved(resolved);
  else FUZZ_CHECK(error > 0);
  if (error == 0 && geteuid() == 0) {  //the planted link is never followed
    std::string planted = text + "/";
    FUZZ_CHECK(planted.rfind("sticky/planted/", 0) != 0);
  }
  return 0;
}
