// A directory of this test process's own under the temporary directory, made on first use
// and removed with what is in it when the process ends. CTest runs each test case as a
// process of its own, many at once, and other users' runs share /tmp: a fixed name there
// would be written by several at a time, or be another user's file that cannot be opened.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string& scratchDirPath() {
  static std::string path;
  return path;
}

inline void removeScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchDirPath(), ignored);
}

inline const std::string& scratchDir() {
  std::string& path = scratchDirPath();
  if (path.empty()) {
    std::string pattern = ::testing::TempDir() + "zotrel-test-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      ADD_FAILURE() << "cannot make a directory like " << pattern;
      return path;
    }
    path = pattern;
    std::atexit(removeScratchDir);
  }
  return path;
}
