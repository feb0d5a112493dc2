// The register of the text files used: the data files read and the file saved, for the exit
// and status lines (platform/filesUsed.h).
#include "platform/control/filesUsed.h"
#include "platform/dos/textStream.h"

#include <cstdlib>

namespace {
std::string filesRead;   //full paths, ", " between
std::string fileSaved;

//The path as resolvePath left it is the file's full path, but for a link of procfs
//(/dev/stdin, /proc/self/fd/0), which only the kernel follows: the kernel tells where it leads.
std::string fullPath(const std::string& resolved) {
  if (resolved.compare(0, 6, "/proc/") != 0) return resolved;
  char* full = realpath(resolved.c_str(), nullptr);
  std::string path = full ? full : resolved;
  std::free(full);
  return path;
}
}  // namespace

void noteFileRead(const std::string& resolved) {
  filesRead += (filesRead.empty() ? "" : ", ") + fullPath(resolved);
}

void noteFileSaved(const std::string& named) { fileSaved = named; }

std::string textFilesRead() { return filesRead; }
const char* textFileSaved() { return fileSaved.empty() ? nullptr : fileSaved.c_str(); }
