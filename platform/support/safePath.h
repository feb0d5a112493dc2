// Paths resolved by hand, with the kernel's rule for symbolic links in shared directories:
// a link in a sticky world-writable directory (/tmp) is followed only when it belongs to us
// or to the directory's owner, whether or not the system enforces that rule itself.
#pragma once
#include <string>

int         resolvePath(const char* path, std::string& resolved); // 0, or an errno (EACCES: a planted link); the last part may be missing
std::string directoryOf(const std::string& path);                 // "." for a bare name, "/" for the root
std::string baseOf(const std::string& path);                      // the last part
int         openWithoutWaiting(const char* path);                 // an existing file for writing; a FIFO no one reads is ENXIO at once
std::string openFailure(int error);                               // the reason as strerror gives it, and what ENXIO, EPIPE, EAGAIN mean here

// A file for writing opened once for the whole run: the path resolved as above, its directory
// opened without a link on the way, the last part opened in it without following a link
// (made anew with O_EXCL, else the existing one). Written only through fd from then on.
struct OpenedFile {
  int fd = -1;
  int directory = -1;         // the directory it was opened in: a file made by us is removed through it
  std::string name;           // its name in that directory
  bool created = false;       // this open made it
};
int  openOnce(const std::string& path, OpenedFile& file);          // 0, or an errno; a FIFO is kept non-blocking, a regular file not
void removeIfMade(OpenedFile& file);                                // a refused start-up: unlink it if we made it and the name still is it
void closeOpened(OpenedFile& file);                                 // both descriptors
