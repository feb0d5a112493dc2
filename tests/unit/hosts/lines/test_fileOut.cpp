// Files kept safe: the path resolver's rule for links in sticky world-writable directories,
// and the recorders' file, which touches nothing before start-up is over and ends with a
// whole line when a write fails.
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>
#include "platform/hosts/lines/fileOut.h"
#include "platform/support/safePath.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.make());
    root = scratch.path();
  }
  void TearDown() override { scratch.remove(); }
  std::string at(const std::string& name) const { return root + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(at(name), std::ios::binary) << text;
  }
  ScratchDir scratch;
  std::string root;   // its path has no link in it
};

// ---- the resolver

using Resolve = TempTree;

TEST_F(Resolve, PlainPathsComeBackAbsoluteWithoutDotsOrLinks) {
  ASSERT_EQ(mkdir(at("dir").c_str(), 0755), 0);
  write("dir/file", "x");
  ASSERT_EQ(symlink("dir", at("link").c_str()), 0);
  ASSERT_EQ(symlink("loop", at("loop").c_str()), 0);
  ASSERT_EQ(symlink("missing", at("dangling").c_str()), 0);
  struct Case {
    const char* path;
    int error;
    const char* resolved;  // under root
  } cases[] = {
      {"dir/file", 0, "/dir/file"},
      {"dir/./../dir//file", 0, "/dir/file"},
      {"link/file", 0, "/dir/file"},
      {"link", 0, "/dir"},
      {"dir/new", 0, "/dir/new"},        // the last part may be missing: a file to be made
      {"dangling", 0, "/missing"},       // where the link would lead
      {"nodir/new", ENOENT, ""},
      {"dir/file/x", ENOTDIR, ""},
      {"loop", ELOOP, ""},
  };
  for (const Case& c : cases) {
    std::string resolved;
    EXPECT_EQ(resolvePath(at(c.path).c_str(), resolved), c.error) << c.path;
    if (c.error == 0) {
      EXPECT_EQ(resolved, root + c.resolved) << c.path;
    }
  }
}

// /dev/stdout leads to /proc/self/fd/1, whose link names an open file ("pipe:[…]") that no
// path names: the kernel follows it, so the resolver leaves it to the kernel.
TEST_F(Resolve, OpenFilesUnderProcAreLeftToTheKernel) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string fd = "/proc/self/fd/" + std::to_string(ends[1]);
  const std::string viaDevFd = "/dev/fd/" + std::to_string(ends[1]);
  for (const std::string& path : {fd, viaDevFd}) {
    std::string resolved;
    EXPECT_EQ(resolvePath(path.c_str(), resolved), 0) << path;
    int out = open(resolved.c_str(), O_WRONLY);
    EXPECT_GE(out, 0) << path << " resolved to " << resolved;
    if (out >= 0) {
      EXPECT_EQ(::write(out, "x", 1), 1) << path;
      char c = 0;
      EXPECT_EQ(read(ends[0], &c, 1), 1) << path;
      close(out);
    }
  }
  close(ends[0]);
  close(ends[1]);
}

// The rule of the kernel's fs.protected_symlinks, whatever the system's own setting.
TEST_F(Resolve, LinksInStickyWorldWritableDirectoriesOnlyFromUsOrTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  const uid_t other = 65534, third = 65533;
  struct Case {
    const char* name;
    mode_t dirMode;
    uid_t dirOwner, linkOwner;
    int error;
  } cases[] = {
      {"another user's link in a sticky 1777 directory", 01777, 0, other, EACCES},
      {"our own link there", 01777, 0, 0, 0},
      {"the directory owner's link", 01777, other, other, 0},
      {"a third user's link in that one", 01777, other, third, EACCES},
      {"another user's link in a 0777 directory, not sticky", 0777, 0, other, 0},
      {"another user's link in a sticky 1775 directory", 01775, 0, other, 0},
  };
  ASSERT_EQ(mkdir(at("elsewhere").c_str(), 0755), 0);
  write("elsewhere/target", "precious");
  int n = 0;
  for (const Case& c : cases) {
    std::string dir = at("shared" + std::to_string(n++));
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), c.dirOwner, 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.dirMode), 0);
    std::string link = dir + "/ZOTREL.DAT";
    ASSERT_EQ(symlink("../elsewhere/target", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, 0), 0);
    std::string resolved;
    EXPECT_EQ(resolvePath(link.c_str(), resolved), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(resolved, at("elsewhere/target")) << c.name;
    }
    // a link through a planted directory link is refused the same way
    std::string through = dir + "/sub";
    ASSERT_EQ(symlink("../elsewhere", through.c_str()), 0);
    ASSERT_EQ(lchown(through.c_str(), c.linkOwner, 0), 0);
    EXPECT_EQ(resolvePath((through + "/target").c_str(), resolved), c.error) << c.name << ", as a directory";
  }
}

// ---- the recorders' file

using RecordingFile = TempTree;

TEST_F(RecordingFile, AnExistingFileIsUntouchedUntilBeginThenReplacedWhole) {
  write("old.vcd", "an earlier recording that is longer than the new one\n");
  FileOut out;
  std::string error;
  ASSERT_EQ(out.open(at("old.vcd"), error), 0) << error;
  out.put("new\n");
  out.flush();
  EXPECT_EQ(readAll(at("old.vcd")), "an earlier recording that is longer than the new one\n");
  EXPECT_EQ(out.begin(), 0);
  out.put("more\n");
  out.close();
  EXPECT_EQ(readAll(at("old.vcd")), "new\nmore\n");
}

TEST_F(RecordingFile, AbandonRemovesOnlyAFileItMade) {
  write("old.vcd", "kept\n");
  struct Case {
    const char* name;
    bool remains;
  } cases[] = {{"old.vcd", true}, {"fresh.vcd", false}};
  for (const Case& c : cases) {
    FileOut out;
    std::string error;
    ASSERT_EQ(out.open(at(c.name), error), 0) << error;
    out.put("never written\n");
    out.abandon();
    EXPECT_EQ(exists(at(c.name)), c.remains) << c.name;
  }
  EXPECT_EQ(readAll(at("old.vcd")), "kept\n");
  // a file made by us but replaced meanwhile is not ours any more
  FileOut out;
  std::string error;
  ASSERT_EQ(out.open(at("swapped.vcd"), error), 0);
  ASSERT_EQ(unlink(at("swapped.vcd").c_str()), 0);
  write("swapped.vcd", "someone else's\n");
  out.abandon();
  EXPECT_EQ(readAll(at("swapped.vcd")), "someone else's\n");
}

// A file size limit makes the write fail part way, as a full disk does (EFBIG for ENOSPC).
TEST_F(RecordingFile, AFailedWriteStopsTheFileAtItsLastWholeLine) {
  const std::string path = at("limited.vcd");
  const size_t limit = 100000;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    FileOut out;
    std::string error;
    if (out.open(path, error) != 0 || out.begin() != 0) _exit(2);
    uint64_t put = 0;
    for (int i = 0; i < 20000; ++i) {  // lines of unequal length, so no piece ends on a line
      std::string line = "#" + std::to_string(i * 7919) + "\n";
      out.put(line);
      put += line.size();
    }
    out.close();
    struct stat st;
    stat(path.c_str(), &st);
    if (!out.stopped()) _exit(3);
    if (out.lastError() != EFBIG) _exit(4);
    if (out.lostBytes() != put - uint64_t(st.st_size)) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: not stopped, 4: not EFBIG, 5: the bytes not in the file not all counted lost";
  std::string text = readAll(path);
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), limit);
  EXPECT_GT(text.size(), limit - 100) << "cut back to the last line end only";
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  int expected = 0;
  for (std::string line; std::getline(lines, line); ++expected)
    ASSERT_EQ(line, "#" + std::to_string(expected * 7919)) << "line " << expected;
}

}  // namespace

// ZOTREL_RECORD_MAX: the file ends at the last whole line within the limit, the rest counted
TEST_F(RecordingFile, TheLimitEndsTheFileAtItsLastWholeLineWithinIt) {
  for (uint64_t limit : {uint64_t(1), uint64_t(100), uint64_t(65536), uint64_t(100000)}) {
    const std::string path = at("limited-" + std::to_string(limit) + ".log");
    FileOut out;
    std::string error;
    ASSERT_EQ(out.open(path, error), 0) << error;
    out.limitTo(limit);
    ASSERT_EQ(out.begin(), 0);
    uint64_t put = 0;
    for (int i = 0; i < 20000; ++i) {  // lines of unequal length, so that no piece ends on a line
      std::string line = "#" + std::to_string(i * 7919) + "\n";
      out.put(line);
      put += line.size();
    }
    out.close();
    std::string text = readAll(path);
    EXPECT_TRUE(out.stopped() && out.atLimit()) << limit;
    EXPECT_EQ(out.lastError(), 0) << "a limit is no failure";
    EXPECT_LE(text.size(), limit);
    EXPECT_GT(text.size() + 13, limit) << "nothing but the part line past the limit goes";
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_EQ(out.lostBytes(), put - text.size());
    std::istringstream lines(text);
    int expected = 0;
    for (std::string line; std::getline(lines, line); ++expected)
      ASSERT_EQ(line, "#" + std::to_string(expected * 7919)) << "line " << expected;
  }
}

// A pipe whose reader takes nothing: flush never waits, the pipe gets whole lines only, the
// rest is held until there is no more room; a cut counts what was held as lost.
TEST_F(RecordingFile, AStoppedReaderIsNeverWaitedForAndGetsWholeLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
  FileOut out;
  std::string error;
  ASSERT_EQ(out.open(path, error), 0) << error;
  EXPECT_TRUE(out.stream());
  out.dontWait();
  ASSERT_EQ(out.begin(), 0);
  uint64_t put = 0;
  int lines = 0;
  while (out.room() && lines < 1000000) {
    std::string line = std::to_string(lines++ * 7919) + " out 40 f9\n";
    out.put(line);
    put += line.size();
    if (lines % 100 == 0) out.flush();
  }
  ASSERT_FALSE(out.room()) << "a buffer full held for the reader";
  EXPECT_TRUE(out.holding());
  EXPECT_FALSE(out.stopped());
  out.cut();
  EXPECT_TRUE(out.wasCut());
  EXPECT_EQ(out.lastError(), 0);
  out.close();
  std::string got;
  char piece[65536];
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(fds[0], piece, sizeof piece)) > 0;) got.append(piece, size_t(n));
  close(fds[0]);
  close(fds[1]);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), '\n') << "a part line in the pipe";
  EXPECT_EQ(out.writtenBytes(), got.size());
  EXPECT_EQ(out.lostBytes(), put - got.size()) << "every byte that did not reach the reader is counted";
  std::istringstream text(got);
  int expected = 0;
  for (std::string line; std::getline(text, line); ++expected)
    ASSERT_EQ(line, std::to_string(expected * 7919) + " out 40 f9") << "line " << expected;
}

// The write calls this process has made (a failed one too), as the kernel counts them.
uint64_t writeCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return 0;
}

// A formatter that goes on filling a stalled stream's buffer (a piece of changes past the
// room) does not try the reader again at every byte: the next flush of the recorder does.
TEST_F(RecordingFile, AStalledReaderIsTriedAgainByTheNextFlushNotByEveryPut) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  FileOut out;
  std::string error;
  ASSERT_EQ(out.open("/proc/self/fd/" + std::to_string(fds[1]), error), 0) << error;
  out.dontWait();
  ASSERT_EQ(out.begin(), 0);
  for (int lines = 0; out.room() && lines < 1000000; ++lines) {
    out.put("#123456789\n");
    if (lines % 100 == 0) out.flush();
  }
  ASSERT_FALSE(out.room());
  ASSERT_GT(writeCalls(), 0u) << "no write count in /proc/self/io";
  uint64_t before = writeCalls();
  for (int i = 0; i < 100000; ++i) out.putChar(i % 10 == 9 ? '\n' : '1');
  EXPECT_LT(writeCalls() - before, 10u) << "the stalled reader tried at every byte put";
  before = writeCalls();
  out.flush();
  EXPECT_GE(writeCalls() - before, 1u) << "the recorder's flush tries the reader again";
  out.cut();
  out.close();
  close(fds[0]);
  close(fds[1]);
}

// A link put where the file is to be is never followed, a FIFO without a reader is refused
// at once, and a file made by a refused start-up goes through the directory it was made in.
TEST_F(RecordingFile, OpenedOnceWithoutFollowingTheLastPart) {
  write("target", "kept\n");
  OpenedFile file;
  ASSERT_EQ(openOnce(at("fresh.log"), file), 0);
  EXPECT_TRUE(file.created);
  ASSERT_EQ(rename(at("fresh.log").c_str(), at("moved.log").c_str()), 0);
  ASSERT_EQ(symlink(at("target").c_str(), at("fresh.log").c_str()), 0);
  removeIfMade(file);  // the name is a link now, not the file made
  EXPECT_TRUE(exists(at("fresh.log")));
  EXPECT_TRUE(exists(at("moved.log")));
  closeOpened(file);
  EXPECT_EQ(file.fd, -1);
  ASSERT_EQ(mkfifo(at("unread.fifo").c_str(), 0600), 0);
  OpenedFile fifo;
  EXPECT_EQ(openOnce(at("unread.fifo"), fifo), ENXIO);
  EXPECT_EQ(fifo.fd, -1);
  EXPECT_EQ(fifo.directory, -1);
  int reader = open(at("unread.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(openOnce(at("unread.fifo"), fifo), 0);
  EXPECT_FALSE(fifo.created);
  EXPECT_NE(fcntl(fifo.fd, F_GETFL) & O_NONBLOCK, 0) << "a FIFO is written without blocking";
  closeOpened(fifo);
  close(reader);
  OpenedFile plain;
  ASSERT_EQ(openOnce(at("target"), plain), 0);
  EXPECT_EQ(fcntl(plain.fd, F_GETFL) & O_NONBLOCK, 0);
  removeIfMade(plain);  // not made by us
  closeOpened(plain);
  EXPECT_EQ(readAll(at("target")), "kept\n");
}

TEST(FreeSpace, BelowFivePercentOnly) {
  struct Case { uint64_t free, total; bool low; };
  const Case cases[] = {{0, 100, true}, {4, 100, true}, {5, 100, false}, {6, 100, false}, {49, 1000, true},
                        {50, 1000, false}, {0, 0, false}, {1ull << 40, 1ull << 41, false},
                        {(1ull << 50) - 1, 20ull << 50, true}};
  for (const Case& c : cases) EXPECT_EQ(belowFreeShare(c.free, c.total, 5), c.low) << c.free << " of " << c.total;
}
