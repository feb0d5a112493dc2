// The endpoints of ZOTREL_SCPI, read and opened. A Unix socket file is created mode 0600 and
// listening: it is bound under a temporary name beside its own and renamed onto that once it
// listens, so a client that finds the name is never refused. An existing socket file is
// replaced only when nothing listens on it, and any other file of that name is left alone and
// refused.
#include "platform/hosts/remote/scpiEndpoints.h"
#include "platform/support/commaList.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int backlog = SOMAXCONN;   // a burst of connects is taken at once and answered or closed, never left to retry
constexpr size_t pathRoom = sizeof(sockaddr_un{}.sun_path) - 1;   // 107 bytes and the NUL
constexpr const char* temporaryStem = ".zotrel-";                 // and the pid, "-" and an attempt
constexpr size_t temporaryRoom = 8 + 7 + 2;                       // the pid at most 7 digits, attempts 0..9
constexpr int temporaryAttempts = 10;

// the directory part of a socket's path, with its slash ("" for a bare name)
std::string directoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool port(const std::string& text, uint16_t& value) {
  if (text.empty() || text.size() > 5) return false;
  unsigned long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + unsigned(c - '0');
  }
  if (n < 1 || n > 65535) return false;
  value = uint16_t(n);
  return true;
}

// host, an IPv4 address in dotted form, at port number as e's address: false when it is none
bool ipv4Into(const std::string& host, uint16_t number, ScpiEndpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(number);
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
  std::memcpy(&e.address, &a, sizeof a);
  e.addressLength = sizeof a;
  e.loopback = (ntohl(a.sin_addr.s_addr) >> 24) == 127;
  return true;
}

// vxi11:HOST[:PORT]: IPv4 only, as the portmapper's version 2 and the interrupt channel have it
int parseVxi11(const std::string& item, ScpiEndpoint& e, std::string& why) {
  e.vxi11 = true;
  std::string rest = item.substr(6), host = rest;
  uint16_t number = 0;
  if (!rest.empty() && rest.front() == '[') return why = "\"" + item + "\": VXI-11 is IPv4 only (its portmapper and interrupt channel)", 1;
  if (size_t colon = rest.find(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    if (!port(rest.substr(colon + 1), number)) return why = "\"" + item + "\": the port must be 1..65535", 1;
  }
  if (host == "localhost") host = "127.0.0.1";
  if (host.empty()) return why = "\"" + item + "\": vxi11: needs a host", 1;
  if (!ipv4Into(host, number, e)) return why = "\"" + item + "\": the host must be an IPv4 address or localhost", 1;
  return 0;
}

int parseOne(const std::string& item, ScpiEndpoint& e, std::string& why) {
  e = ScpiEndpoint{};
  e.text = item;
  if (item.rfind("vxi11:", 0) == 0) return parseVxi11(item, e, why);
  if (item.rfind("unix:", 0) == 0) {
    e.unixSocket = true;
    e.path = item.substr(5);
    if (e.path.empty()) return why = "unix: needs a path", 1;
    if (e.path.size() > pathRoom) return why = "the socket path is longer than 107 bytes", 1;
    if (directoryPart(e.path).size() + temporaryRoom > pathRoom)
      return why = "the socket's directory is longer than 89 bytes (the socket is made under a temporary name in it)", 1;
    if (e.path.find('\0') != std::string::npos) return why = "the socket path holds a NUL", 1;
    return 0;
  }
  size_t colon = item.rfind(':');
  if (colon == std::string::npos) return why = "\"" + item + "\" is neither HOST:PORT, unix:PATH nor vxi11:HOST", 1;
  std::string host = item.substr(0, colon);
  uint16_t number = 0;
  if (!port(item.substr(colon + 1), number)) return why = "\"" + item + "\": the port must be 1..65535", 1;
  if (host == "localhost") host = "127.0.0.1";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(number);
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a.sin6_addr) != 1)
      return why = "\"" + item + "\": not an IPv6 address", 1;
    std::memcpy(&e.address, &a, sizeof a);
    e.addressLength = sizeof a;
    e.loopback = IN6_IS_ADDR_LOOPBACK(&a.sin6_addr) ||
                 (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr) && a.sin6_addr.s6_addr[12] == 127);
    return 0;
  }
  if (!ipv4Into(host, number, e))
    return why = "\"" + item + "\": the host must be an IPv4 address, [IPv6] or localhost", 1;
  return 0;
}

std::string reason(const ScpiEndpoint& e, const char* what) { return e.text + ": " + what; }

// something listens on path: a connect gets through
bool someoneListens(const char* path) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path, std::strlen(path));
  bool listening = connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EAGAIN;
  close(probe);
  return listening;
}

enum NameHolds { nameFree, nameStale, nameRefused };

// what the socket's name holds now: nothing, a socket nothing listens on (st is its file), or
// anything else, which is refused with the reason
NameHolds lookAtName(const ScpiEndpoint& e, struct stat& st, std::string& why) {
  const char* path = e.path.c_str();
  if (lstat(path, &st) != 0) {
    if (errno == ENOENT) return nameFree;
    why = reason(e, std::strerror(errno));
    return nameRefused;
  }
  if (!S_ISSOCK(st.st_mode)) return why = reason(e, "exists and is not a socket"), nameRefused;
  if (someoneListens(path)) return why = reason(e, "another program listens on it"), nameRefused;
  return nameStale;   // left by a crash
}

// the listening socket at temporary put at its name: a free name only while it is still free,
// a stale socket replaced only while the name still leads to the very file checked (between
// that last look and the rename only someone who may rename our entries in this directory
// could change it: in a sticky directory, /tmp, nobody but us and the directory's owner)
int putAtName(const ScpiEndpoint& e, const std::string& temporary, std::string& why) {
  const char* temp = temporary.c_str();
  const char* path = e.path.c_str();
  struct stat checked, now;
  switch (lookAtName(e, checked, why)) {
    case nameRefused:
      return 1;
    case nameFree:
      if (renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0) return 0;
      if (errno == EINVAL || errno == ENOSYS) {   // a file system without it: a hard link is made only where no name is
        if (link(temp, path) == 0) return unlink(temp), 0;
      }
      if (errno == EEXIST) return why = reason(e, "a file of that name was made while the socket was"), 1;
      return why = reason(e, std::strerror(errno)), 1;
    case nameStale:
      if (lstat(path, &now) != 0 || now.st_dev != checked.st_dev || now.st_ino != checked.st_ino)
        return why = reason(e, "changed while the socket was made"), 1;
      if (rename(temp, path) == 0) return 0;
      return why = reason(e, std::strerror(errno)), 1;
  }
  return 1;
}

int openUnix(const ScpiEndpoint& e, int& fd, std::string& why) {
  struct stat st;
  if (lookAtName(e, st, why) == nameRefused) return 1;   // refused before anything is made
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return why = reason(e, std::strerror(errno)), 1;
  std::string stem = directoryPart(e.path) + temporaryStem + std::to_string(getpid());
  std::string temporary;
  int rc = -1, error = 0;
  mode_t old = umask(0177);   // the file is made 0600 as it is made: no moment in which others may connect
  for (int attempt = 0; attempt < temporaryAttempts && rc != 0; ++attempt) {
    temporary = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, temporary.data(), temporary.size());
    rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    error = errno;
    if (rc != 0 && error != EADDRINUSE) break;   // a name in use is another's: the next one
  }
  umask(old);
  if (rc != 0) {
    close(fd);
    fd = -1;
    return why = reason(e, std::strerror(error)), 1;
  }
  if (listen(fd, backlog) != 0) {
    why = reason(e, std::strerror(errno));
  } else if (putAtName(e, temporary, why) == 0) {
    return 0;
  }
  unlink(temporary.c_str());
  close(fd);
  fd = -1;
  return 1;
}

int openTcp(const ScpiEndpoint& e, int& fd, std::string& why) {
  fd = socket(e.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return why = reason(e, std::strerror(errno)), 1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);   // a restart does not wait out TIME_WAIT
  if (e.address.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&e.address), e.addressLength) != 0 || listen(fd, backlog) != 0) {
    int error = errno;
    close(fd);
    fd = -1;
    return why = reason(e, std::strerror(error)), 1;
  }
  return 0;
}

}  // namespace

int parseScpiEndpoints(const std::string& value, std::vector<ScpiEndpoint>& endpoints, std::string& why) {
  endpoints.clear();
  for (const std::string& item : commaItems(value)) {
    if (item.empty()) return why = "an empty endpoint", 1;
    ScpiEndpoint e;
    if (parseOne(item, e, why) != 0) return 1;
    for (const ScpiEndpoint& earlier : endpoints)
      if (e.vxi11 && earlier.vxi11) return why = "more than one vxi11: endpoint (the portmapper maps one)", 1;
    endpoints.push_back(e);
  }
  return 0;
}

int openScpiEndpoint(const ScpiEndpoint& e, int& fd, std::string& why) {
  return e.unixSocket ? openUnix(e, fd, why) : openTcp(e, fd, why);
}
