// Scratch directories: every file a unit test makes goes into a directory of its process's own
// under the temporary directory, made with a fresh name and removed with what is in it. CTest
// runs each test case as a process of its own, many at once, and other users' runs share /tmp:
// a fixed name there would be written by several at a time, or be another user's file that
// cannot be opened.
//   scratchDir()     one directory for the whole process, made on first use, gone at exit
//   ScratchDir       one test's own: make() at SetUp, enter() to work in it, gone at remove()
//                    or with the object; one a death test's child made (it leaves by exit(),
//                    never reaching TearDown) goes at exit
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The tree at path gone, parts made read-only by the test too (a directory without its owner's
// write or search right keeps its entries from anyone but the superuser); false if it stays.
inline bool removeScratchTree(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  std::error_code walking;
  for (fs::recursive_directory_iterator it(path, walking), end; !walking && it != end; it.increment(walking)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ignored);
  return !fs::exists(fs::symlink_status(path, ignored));
}

// The directories this process made and has not removed yet: removed at its exit. A child
// forked from it inherits the list and the handler, but only the maker removes them.
struct ScratchRegister {
  pid_t                    maker = 0;
  std::vector<std::string> paths;
};
inline ScratchRegister& scratchRegister() {
  static ScratchRegister made;
  return made;
}
inline void removeScratchAtExit() {
  ScratchRegister& made = scratchRegister();
  if (made.maker != getpid()) return;
  for (const std::string& path : made.paths) removeScratchTree(path);
  made.paths.clear();
}

// A new empty directory under the temporary directory with the mode given, its path free of
// links; empty (and the test failed) when none can be made.
inline std::string makeScratchDir(mode_t mode = 0700) {
  std::string pattern = ::testing::TempDir() + "zotrel-test-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "cannot make a directory like " << pattern;
    return {};
  }
  std::error_code error;
  std::string path = std::filesystem::canonical(pattern, error).string();
  if (error) path = pattern;
  ScratchRegister& made = scratchRegister();
  if (made.maker != getpid()) {
    made.maker = getpid();
    made.paths.clear();
    static const bool registered = std::atexit(removeScratchAtExit) == 0;
    (void)registered;
  }
  made.paths.push_back(path);
  if (mode != 0700 && chmod(path.c_str(), mode) != 0) ADD_FAILURE() << "cannot make " << path << " mode " << mode;
  return path;
}

inline void forgetScratchDir(const std::string& path) {
  std::vector<std::string>& paths = scratchRegister().paths;
  std::erase(paths, path);
}

// a child forked from the process shares it
inline const std::string& scratchDir() {
  static std::string path;
  if (path.empty()) path = makeScratchDir();
  return path;
}

// One test's scratch directory. A fixture holds one and calls make() (or enter()) in SetUp.
class ScratchDir {
 public:
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() { remove(); }

  // mode 0755 lets a child of another user reach what is in it
  bool make(mode_t mode = 0700) {
    remove();
    dir = makeScratchDir(mode);
    return !dir.empty();
  }
  // the working directory from now until remove(); made first if it is not yet
  bool enter() {
    if (dir.empty() && !make()) return false;
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (error) {
      ADD_FAILURE() << "no working directory: " << error.message();
      return false;
    }
    std::filesystem::current_path(dir, error);
    if (error) {
      ADD_FAILURE() << "cannot enter " << dir << ": " << error.message();
      return false;
    }
    previous = here.string();
    return true;
  }
  // back to the directory it was entered from, and the tree gone
  void remove() {
    if (!previous.empty()) {
      std::error_code error;
      std::filesystem::current_path(previous, error);
      if (error) ADD_FAILURE() << "cannot go back to " << previous << ": " << error.message();
      previous.clear();
    }
    if (dir.empty()) return;
    if (!removeScratchTree(dir)) ADD_FAILURE() << "could not remove " << dir;
    forgetScratchDir(dir);
    dir.clear();
  }
  const std::string& path() const { return dir; }
  std::string at(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
  std::string previous;   // entered from there
};
