// Paths resolved by hand, with the kernel's rule for symbolic links in shared directories:
// a link in a sticky world-writable directory (/tmp) is followed only when it belongs to us
// or to the directory's owner, whether or not the system enforces that rule itself.
#pragma once
#include <string>

int         resolvePath(const char* path, std::string& resolved); // 0, or an errno (EACCES: a planted link); the last part may be missing
std::string directoryOf(const std::string& path);                 // "." for a bare name, "/" for the root
std::string baseOf(const std::string& path);                      // the last part
int         openWithoutWaiting(const char* path);                 // an existing file for writing; a FIFO no one reads is ENXIO at once
std::string openFailure(int error);                               // the reason as strerror gives it, and what ENXIO means here
