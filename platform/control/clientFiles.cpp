// One rule for every remote client: only ZOTREL's own data files. A file of another user (a
// .profile, an authorized_keys), a file that is no data file, a recording, the statistics, the
// key script or the socket is none of a client's business, whoever may write it.
#include "platform/control/clientFiles.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/control/heldFiles.h"

namespace {
constexpr char header[] = "ZOTREL DATA FILE";   // the data file's first line, as the saver writes it
constexpr size_t headerLength = sizeof header - 1;

// the first line is the header and nothing more: CR LF, LF or the end of the file after it
bool beginsWithHeader(int fd) {
  char first[headerLength + 2];
  ssize_t n;
  do n = pread(fd, first, sizeof first, 0);
  while (n < 0 && errno == EINTR);
  if (n < ssize_t(headerLength) || std::memcmp(first, header, headerLength) != 0) return false;
  if (n == ssize_t(headerLength)) return true;
  if (first[headerLength] == '\n') return true;
  return first[headerLength] == '\r' && (n == ssize_t(headerLength) + 1 || first[headerLength + 1] == '\n');
}
}  // namespace

bool clientMayUse(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  if (fileHeld(st.st_dev, st.st_ino)) return false;
  return beginsWithHeader(fd);
}

bool plainFileName(std::string_view n) {
  for (char ch : n)   //no control character (C0 or DEL): a name a listing would show garbled, or not at all
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
  return !n.empty() && n.size() <= 255 && n.find('/') == std::string_view::npos && n != "." && n != "..";
}
