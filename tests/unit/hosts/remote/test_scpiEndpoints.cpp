// A Unix-socket endpoint of ZOTREL_SCPI as it is opened: the name appears only once the socket
// listens, made 0600, in place of nothing but a stale socket, and no temporary name is left.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/hosts/remote/scpiEndpoints.h"
#include "support/scratchDir.h"

namespace {

ScpiEndpoint unixEndpoint(const std::string& path) {
  std::vector<ScpiEndpoint> endpoints;
  std::string why;
  EXPECT_EQ(parseScpiEndpoints("unix:" + path, endpoints, why), 0) << why;
  return endpoints.empty() ? ScpiEndpoint{} : endpoints[0];
}

// a connect to path: 0 taken, or the errno
int connectTo(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  int rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  close(s);
  return rc;
}

// a socket bound at path; listening, or closed at once (a stale file, as a crash leaves)
int socketAt(const std::string& path, bool listening) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && listen(s, 4) != 0)) {
    close(s);
    return -1;
  }
  if (listening) return s;
  close(s);
  return 0;
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

std::string freshDir(const std::string& name) {
  std::string dir = scratchDir() + "/" + name;
  EXPECT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
  return dir;
}

}  // namespace

// A client connecting again and again from before the start finds no name, then one that
// takes its connect: never a name that refuses it (the socket listens before its name is
// there). Each round: the first connect that found the name, then the socket closed and gone.
TEST(ScpiEndpoints, AClientThatFindsTheNameIsNeverRefused) {
  std::string dir = freshDir("race");
  std::string path = dir + "/zotrel.sock";
  ScpiEndpoint e = unixEndpoint(path);
  std::atomic<int> round{0}, seen{0}, firstResult{0};
  std::atomic<bool> done{false};
  std::thread client([&] {
    while (!done.load()) {
      int r = round.load();
      if (seen.load() == r) continue;   // this round's answer is in
      int rc = connectTo(path);
      if (rc == ENOENT) continue;       // not there yet
      firstResult.store(rc);
      seen.store(r);
    }
  });
  int refused = 0, rounds = 300, taken = 0;
  for (int r = 1; r <= rounds; ++r) {
    round.store(r);
    int fd = -1;
    std::string why;
    ASSERT_EQ(openScpiEndpoint(e, fd, why), 0) << why;
    while (seen.load() != r) std::this_thread::yield();
    if (firstResult.load() == ECONNREFUSED) ++refused;
    if (firstResult.load() == 0) ++taken;
    close(fd);
    unlink(path.c_str());
  }
  done.store(true);
  client.join();
  EXPECT_EQ(refused, 0) << "of " << rounds << " rounds";
  EXPECT_EQ(taken, rounds);
  EXPECT_EQ(namesIn(dir), std::set<std::string>{}) << "no temporary name left";
}

// What the name holds at the start: opened in place of nothing or a stale socket, refused and
// left as it was for anything else; the socket made 0600, no other name left in the directory.
TEST(ScpiEndpoints, WhatTheNameHolds) {
  enum Holds { nothing, staleSocket, listeningSocket, regularFile, symbolicLink, directory };
  struct Case {
    const char* what;
    Holds holds;
    bool opened;
  } cases[] = {
      {"nothing", nothing, true},
      {"a stale socket", staleSocket, true},
      {"a socket another program listens on", listeningSocket, false},
      {"a regular file", regularFile, false},
      {"a symbolic link to a free name", symbolicLink, false},
      {"a directory", directory, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = freshDir("holds" + std::to_string(n++));
    std::string path = dir + "/zotrel.sock";
    int other = -1;
    struct stat old {};
    switch (c.holds) {
      case nothing: break;
      case staleSocket: ASSERT_EQ(socketAt(path, false), 0); break;
      case listeningSocket: ASSERT_GE(other = socketAt(path, true), 0); break;
      case regularFile: std::ofstream(path) << "keep me\n"; break;
      case symbolicLink: ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), path.c_str()), 0); break;
      case directory: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    }
    if (c.holds != nothing) {
      ASSERT_EQ(lstat(path.c_str(), &old), 0);
    }
    ScpiEndpoint e = unixEndpoint(path);
    int fd = -1;
    std::string why;
    int rc = openScpiEndpoint(e, fd, why);
    struct stat now {};
    ASSERT_EQ(lstat(path.c_str(), &now), 0);
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"zotrel.sock"}) << "only the socket's name";
    if (c.opened) {
      EXPECT_EQ(rc, 0) << why;
      EXPECT_TRUE(S_ISSOCK(now.st_mode));
      EXPECT_EQ(now.st_mode & 0777, 0600u);
      if (c.holds == staleSocket) {
        EXPECT_NE(now.st_ino, old.st_ino) << "the stale one replaced";
      }
      EXPECT_EQ(connectTo(path), 0) << "it listens";
      close(fd);
    } else {
      EXPECT_EQ(rc, 1);
      EXPECT_NE(why.find("unix:" + path + ": "), std::string::npos) << why;
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(now.st_ino, old.st_ino) << "left as it was";
      EXPECT_EQ(now.st_mode, old.st_mode);
      if (c.holds == regularFile) {
        std::string text;
        std::getline(std::ifstream(path), text);
        EXPECT_EQ(text, "keep me");
      }
    }
    if (other >= 0) {
      EXPECT_EQ(connectTo(path), 0) << "the other program's socket still takes connects";
      close(other);
    }
  }
}

// A path whose directory leaves no room beside the socket for the temporary name is refused
// when the endpoints are read, before anything is made; a name of the longest length still is one.
TEST(ScpiEndpoints, RoomForTheTemporaryName) {
  std::vector<ScpiEndpoint> endpoints;
  std::string why;
  std::string dir89 = "/" + std::string(88, 'd') + "/", dir90 = "/" + std::string(89, 'd') + "/";
  EXPECT_EQ(parseScpiEndpoints("unix:" + dir89 + std::string(107 - dir89.size(), 's'), endpoints, why), 0) << why;
  EXPECT_EQ(parseScpiEndpoints("unix:" + dir90 + "s", endpoints, why), 1);
  EXPECT_NE(why.find("directory"), std::string::npos) << why;
  EXPECT_EQ(parseScpiEndpoints("unix:" + std::string(108, 's'), endpoints, why), 1);
}
