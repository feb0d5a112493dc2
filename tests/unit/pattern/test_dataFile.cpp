// The data file: loading fixtures and edge lines, saving byte for byte, and saves that fail
// without harming the file already saved.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "platform/control/filesUsed.h"
#include "platform/dos/textfile.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"
#include "tests/support/systemReset.h"

namespace {
const std::string fixtures = std::string(ZOTREL_FIXTURES) + "/data/";
const std::string header = "ZOTREL DATA FILE\r\n";

void writeAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

struct Held { int entry, channel, value; };
struct Table {
  int16_t multiplier;
  int16_t held[entryCount][channelCount];
};

Table snapshot() {
  Table t;
  t.multiplier = clockMultiplier.load();
  for (int j = 0; j < entryCount; ++j)
    for (int c = 0; c < channelCount; ++c) t.held[j][c] = PatternTable[j][c].load();
  return t;
}

void restore(const Table& t) {
  clockMultiplier.store(t.multiplier);
  for (int j = 0; j < entryCount; ++j)
    for (int c = 0; c < channelCount; ++c) PatternTable[j][c].store(t.held[j][c]);
}

//a table that no file sets by accident: held 7 everywhere, multiplier 8
Table sentinel() {
  Table t;
  t.multiplier = 7;
  for (auto& entry : t.held)
    for (auto& h : entry) h = 7;
  return t;
}

std::string differences(const Table& want, const Table& got) {
  std::ostringstream out;
  if (want.multiplier != got.multiplier) out << " multiplier " << got.multiplier << " (want " << want.multiplier << ")";
  for (int j = 0; j < entryCount; ++j)
    for (int c = 0; c < channelCount; ++c)
      if (want.held[j][c] != got.held[j][c])
        out << " [" << j << "][" << c << "] " << got.held[j][c] << " (want " << want.held[j][c] << ")";
  return out.str();
}

class DataFile : public SystemTest {
 protected:
  ScratchDir scratch;
  std::string dir;
  void SetUp() override {
    SystemTest::SetUp();
    ASSERT_TRUE(scratch.make(0755));   // the saves as another user reach it
    dir = scratch.path();
  }
  void TearDown() override { scratch.remove(); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

//The table with marks and extreme values that every save below writes
void richTable() {
  resetPatternTable();
  clockMultiplier.store(9998);
  PatternTable[0][0].store(9998);
  PatternTable[0][1].store(0);
  PatternTable[1][0].store(~int16_t(9998));  //mark over 9999
  PatternTable[1][1].store(9998);
  PatternTable[2][0].store(~int16_t(0));     //mark over 1
  PatternTable[2][1].store(~int16_t(4));
  PatternTable[139][0].store(1234);
  PatternTable[139][1].store(~int16_t(77));
}
}  // namespace

// ---- loading -------------------------------------------------------------------------

struct LoadCase {
  const char*        name;
  const char*        fixture;   //a file in the fixtures, or
  std::string        content;   //the file's bytes
  int16_t            code;
  bool               fromStart; //expected: the start table (all 0) instead of the sentinel, plus
  std::vector<Held>  changes;   //entry -1 is the multiplier
};

const std::vector<LoadCase>& loadCases() {
  static const std::string base = header + "1\t\t;wait\r\n0\t0\t;0\r\n";
  static const std::vector<LoadCase> cases = {
      {"start table", "start.dat", "", 0, true, {}},
      {"the example", "example.dat", "", 0, true, {{-1, 0, 9}, {0, 0, 5}, {1, 0, 2}, {1, 1, 1}, {2, 0, -4}, {2, 1, 4}}},
      {"LF line ends", "example-lf.dat", "", 0, true, {{-1, 0, 9}, {0, 0, 5}, {1, 0, 2}, {1, 1, 1}, {2, 0, -4}, {2, 1, 4}}},
      {"header only changes nothing", "header-only.dat", "", 0, false, {}},
      {"header with more text", "header-longer.dat", "", 0, false, {{-1, 0, 3}}},
      {"header in lower case", "header-lowercase.dat", "", 2, false, {}},
      {"empty first line", "header-second-line.dat", "", 2, false, {}},
      {"empty file", "empty.dat", "", 2, false, {}},
      {"no such file", "no-such-file.dat", "", 1, false, {}},
      {"empty lines do not count", "blank-lines.dat", "", 0, false, {{-1, 0, 6}, {0, 0, 2}, {0, 1, 3}, {1, 0, -5}, {1, 1, 9998}}},
      {"header of 81 characters", "header-79.dat", "", 0, false, {{-1, 0, 11}, {0, 0, 3}, {0, 1, 4}}},
      {"a long line in pieces", "long-line.dat", "", 0, false,
       {{-1, 0, 1}, {0, 0, 0}, {0, 1, 0}, {1, 0, 4}, {1, 1, 5}, {2, 0, 6}, {2, 1, 7}, {3, 0, 8}, {3, 1, 9}, {4, 0, 10}, {4, 1, 11}}},
      {"30-digit multiplier", "number-30-digits.dat", "", 3, false, {}},
      {"30-digit entry", "entry-30-digits.dat", "", 3, false, {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
      {"entry line with one number", "one-number.dat", "", 3, false, {{-1, 0, 2}, {0, 0, 2}, {0, 1, 2}}},
      {"entry line of blanks", "blanks-only.dat", "", 3, false, {{-1, 0, 2}, {0, 0, 2}, {0, 1, 2}}},
      {"lines past the 141st ignored", "extra-lines.dat", "", 0, true, {{-1, 0, 2}, {0, 0, 1}, {0, 1, 2}, {139, 0, 6}, {139, 1, 7}}},
      {"a short file", "short.dat", "", 0, false, {{-1, 0, 9998}, {0, 0, 9998}, {0, 1, 0}, {1, 0, -1}, {1, 1, -9999}}},
      {"tokens after the numbers", "tokens-after.dat", "", 0, false, {{-1, 0, 24}, {0, 0, 3}, {0, 1, 4}, {1, 0, 8}, {1, 1, -1}}},
      {"multiplier 0", nullptr, header + "0\t\t;wait\r\n", 3, false, {}},
      {"multiplier 10000", nullptr, header + "10000\t\t;wait\r\n", 3, false, {}},
      {"multiplier 100000", nullptr, header + "100000\r\n", 3, false, {}},
      {"multiplier 9999", nullptr, header + "9999\r\n", 0, false, {{-1, 0, 9998}}},
      {"multiplier without digits", nullptr, header + ";wait\r\n", 3, false, {}},
      {"start delay -1", nullptr, header + "1\r\n0\t-1\t;0\r\n", 3, false, {{-1, 0, 0}}},
      {"start delay 9999", nullptr, header + "1\r\n9999\t0\t;0\r\n", 3, false, {{-1, 0, 0}}},
      {"start delay 9998", nullptr, header + "1\r\n9998\t9998\t;0\r\n", 0, false, {{-1, 0, 0}, {0, 0, 9998}, {0, 1, 9998}}},
      {"entry 0 is a mark over 1", nullptr, base + "0\t1\t;1\r\n", 0, false, {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, -1}, {1, 1, 0}}},
      {"entry -9998 and 9999", nullptr, base + "-9998\t9999\t;1\r\n", 0, false, {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, -9999}, {1, 1, 9998}}},
      {"entry -9999", nullptr, base + "-9999\t1\t;1\r\n", 3, false, {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
      // text mode ends the file at Ctrl-Z: the padding of DOS tools, and whatever follows it
      {"padded with Ctrl-Z", nullptr, base + "5\t6\t;1\r\n" + std::string(100, '\x1A'), 0, false,
       {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 4}, {1, 1, 5}}},
      {"Ctrl-Z ends a line and the file", nullptr, base + "5\t6\x1A" "0\t-1\t;2\r\nbad\r\n", 0, false,
       {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 4}, {1, 1, 5}}},
      {"Ctrl-Z after a CR", nullptr, base + "5\t6\r\x1A" "\n7\t-1\r\n", 0, false,
       {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 4}, {1, 1, 5}}},
      {"Ctrl-Z before the header", nullptr, std::string("\x1A") + header, 2, false, {}},
      {"entry 10000 for ch2 keeps ch1 too", nullptr, base + "5\t5\r\n5\t10000\t;2\r\n", 3, false,
       {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 4}, {1, 1, 4}}},
  };
  return cases;
}

TEST_F(DataFile, LoadTable) {
  for (const LoadCase& k : loadCases()) {
    std::string file = k.fixture ? fixtures + k.fixture : path("case.dat");
    if (!k.fixture) writeAll(file, k.content);
    Table expected = sentinel();
    if (k.fromStart) expected = Table{};
    for (const Held& h : k.changes) {
      if (h.entry < 0) expected.multiplier = int16_t(h.value);
      else expected.held[h.entry][h.channel] = int16_t(h.value);
    }
    restore(sentinel());
    EXPECT_EQ(loadPatternFile(file.c_str()), k.code) << k.name;
    EXPECT_EQ(differences(expected, snapshot()), "") << k.name;
  }
}

// The reason a load was refused: the line of the file (a line read in pieces and the empty
// lines skipped still count as the file's lines), the number as written, the cell it was for.
TEST_F(DataFile, ARefusalNamesItsLineAndReason) {
  const std::string base = header + "1\r\n0\t0\t;0\r\n";
  const struct {
    const char* name;
    std::string content;
    int16_t code;
    const char* text;
  } cases[] = {
      {"above, ch2", base + "1\t99999\t;1\r\n", 3, "line 4: 99999 is above 9999 (ch2, entry 1, -9998 to 9999)"},
      {"empty lines count", header + "\r\n\r\n1\r\n0\t0\r\n\r\n-9999\t1\r\n", 3,
       "line 7: -9999 is below -9998 (ch1, entry 1, -9998 to 9999)"},
      {"a long line's pieces are on its line", header + "1;" + std::string(100, '-') + "\r\n0\t0\r\n", 3,
       "line 2: one number where two are wanted (ch1 and ch2 of entry 0)"},  //its second piece is the entry 0 line
      {"the header's rest is read on line 1", "ZOTREL DATA FILE" + std::string(100, 'x') + "\r\n", 3,
       "line 1: \"xxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number (the clock multiplier, 1 to 9999)"},
      {"a long number is cut", header + std::string(40, '9') + "\r\n", 3,
       "line 2: 999999999999999999999999... is above 9999 (the clock multiplier, 1 to 9999)"},
      {"a word for the multiplier", header + ";wait\r\n", 3, "line 2: \";wait\" is not a number (the clock multiplier, 1 to 9999)"},
      {"one number", base + "5\r\n", 3, "line 4: one number where two are wanted (ch1 and ch2 of entry 1)"},
      {"blanks only", base + "   \r\n", 3, "line 4: no number where two are wanted (ch1 and ch2 of entry 1)"},
      {"byte order mark", "\xEF\xBB\xBF" + header, 2, "line 1: starts with a UTF-8 byte order mark (save it without one: the first line must be \"ZOTREL DATA FILE\")"},
      {"lower case", "Zotrel Data File\r\n", 2, "line 1: the header must be \"ZOTREL DATA FILE\" in capitals"},
      {"another file", "# ZOTREL: a two-channel pulse-train generator\n", 2,
       "line 1: \"# ZOTREL: a two-chan...\" is not the header \"ZOTREL DATA FILE\": this is not a ZOTREL data file"},
      {"empty", "", 2, "is empty (a data file begins with the line \"ZOTREL DATA FILE\")"},
  };
  for (const auto& k : cases) {
    std::string file = path("reason.dat");
    writeAll(file, k.content);
    LoadFault fault;
    EXPECT_EQ(loadPatternFile(file.c_str(), &fault), k.code) << k.name;
    EXPECT_EQ(loadFaultText(fault), k.text) << k.name;
  }
  LoadFault fault;
  EXPECT_EQ(loadPatternFile(dir.c_str(), &fault), 1);
  EXPECT_EQ(loadFaultText(fault), "is a directory");
  EXPECT_EQ(loadPatternFile(path("nothing.dat").c_str(), &fault), 1);
  EXPECT_EQ(loadFaultText(fault), "no such file");
}

TEST_F(DataFile, LoadingADirectoryCannotOpen) {
  restore(sentinel());
  EXPECT_EQ(loadPatternFile(dir.c_str()), 1);
  EXPECT_EQ(differences(sentinel(), snapshot()), "");
}

// A FIFO (no writer: an open would wait for ever), a socket, a device and a link to one are no
// data files: they cannot be opened, as a directory cannot, and nothing changed.
TEST_F(DataFile, LoadingAFifoASocketOrADeviceCannotOpenWithoutWaiting) {
  ASSERT_EQ(mkfifo(path("fifo.dat").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", path("zero.dat").c_str()), 0);
  ASSERT_EQ(symlink("fifo.dat", path("fifo-link.dat").c_str()), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = path("socket.dat");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (std::string file : {path("fifo.dat"), path("fifo-link.dat"), socketPath, std::string("/dev/null"),
                           std::string("/dev/zero"), path("zero.dat")}) {
    restore(sentinel());
    EXPECT_EQ(loadPatternFile(file.c_str()), 1) << file;
    EXPECT_EQ(differences(sentinel(), snapshot()), "") << file;
  }
  close(s);
}

// After the 141st data line nothing is read: a file that goes on past them (here a hundred
// gigabytes of NULs, sparse, that the loader would skip as empty reads for minutes) loads at once.
TEST_F(DataFile, NothingIsReadPastTheLastDataLine) {
  std::string text = header + "3\t\t;wait\r\n4\t5\t;0\r\n";
  for (int j = 1; j < 140; ++j) text += "6\t7\t;" + std::to_string(j) + "\r\n";
  std::string file = path("long.dat");
  writeAll(file, text);
  ASSERT_EQ(truncate(file.c_str(), off_t(100) << 30), 0);
  restore(sentinel());
  ASSERT_EQ(loadPatternFile(file.c_str()), 0);
  EXPECT_EQ(clockMultiplier.load(), 2);
  EXPECT_EQ(PatternTable[0][1].load(), 5);
  EXPECT_EQ(PatternTable[139][1].load(), 6);
}

TEST_F(DataFile, FilesLoadOneOverTheOther) {
  ASSERT_EQ(loadPatternFile((fixtures + "example.dat").c_str()), 0);
  ASSERT_EQ(loadPatternFile((fixtures + "short.dat").c_str()), 0);
  EXPECT_EQ(clockMultiplier.load(), 9998);
  EXPECT_EQ(PatternTable[1][0].load(), -1);       //from short.dat
  EXPECT_EQ(PatternTable[2][0].load(), -4);       //from example.dat, which short.dat does not reach
}

// ---- saving --------------------------------------------------------------------------

TEST_F(DataFile, SavesTheStartTableAndTheExampleByteForByte) {
  ASSERT_EQ(savePatternFile(path("ZOTREL.DAT").c_str()), 0);
  std::string saved = readAll(path("ZOTREL.DAT"));
  EXPECT_EQ(saved, readAll(fixtures + "start.dat"));
  //142 lines, each ended by CR LF and by nothing else
  size_t lines = 0;
  for (size_t i = 0; i < saved.size(); ++i)
    if (saved[i] == '\n') {
      ++lines;
      EXPECT_TRUE(i > 0 && saved[i - 1] == '\r') << "line " << lines;
    }
  EXPECT_EQ(lines, 142u);
  EXPECT_EQ(saved.back(), '\n');

  ASSERT_EQ(loadPatternFile((fixtures + "example-lf.dat").c_str()), 0);
  ASSERT_EQ(savePatternFile(path("ZOTREL.DAT").c_str()), 0);
  EXPECT_EQ(readAll(path("ZOTREL.DAT")), readAll(fixtures + "example.dat"));
  EXPECT_EQ(listing(dir), std::set<std::string>{"ZOTREL.DAT"});
}

TEST_F(DataFile, SaveThenLoadGivesTheTableBack) {
  richTable();
  const Table saved = snapshot();
  ASSERT_EQ(savePatternFile(path("ZOTREL.DAT").c_str()), 0);
  std::string text = readAll(path("ZOTREL.DAT"));
  EXPECT_NE(text.find("\r\n9999\t\t;wait\r\n9998\t0\t;0\r\n-9998\t9999\t;1\r\n0\t-4\t;2\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n1235\t-77\t;139\r\n"), std::string::npos);
  restore(sentinel());
  ASSERT_EQ(loadPatternFile(path("ZOTREL.DAT").c_str()), 0);
  EXPECT_EQ(differences(saved, snapshot()), "");
}

TEST_F(DataFile, SaveKeepsTheOldFilesPermissions) {
  std::string file = path("ZOTREL.DAT");
  writeAll(file, "old");
  chmod(file.c_str(), 0640);
  ASSERT_EQ(savePatternFile(file.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  mode_t previous = umask(027);
  std::string fresh = path("NEW.DAT");
  EXPECT_EQ(savePatternFile(fresh.c_str()), 0);
  umask(previous);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  //0666 less the umask
}

TEST_F(DataFile, SaveThroughASymbolicLinkReplacesTheFileItLeadsTo) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  writeAll(path("real/table.dat"), "old");
  ASSERT_EQ(symlink("real/table.dat", path("ZOTREL.DAT").c_str()), 0);
  ASSERT_EQ(savePatternFile(path("ZOTREL.DAT").c_str()), 0);
  struct stat st;
  ASSERT_EQ(lstat(path("ZOTREL.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readAll(path("real/table.dat")), readAll(fixtures + "start.dat"));
  EXPECT_EQ(listing(path("real")), std::set<std::string>{"table.dat"});

  ASSERT_EQ(symlink("real/missing.dat", path("DANGLING.DAT").c_str()), 0);
  EXPECT_EQ(savePatternFile(path("DANGLING.DAT").c_str()), 1);
  EXPECT_EQ(listing(path("real")), std::set<std::string>{"table.dat"});
}

// ---- saves that fail -------------------------------------------------------------------

namespace {
const std::string oldContent = "ZOTREL DATA FILE\r\n5\t\t;wait\r\n";

//Writes past `bytes` fail as on a full device: the file size limit, with SIGXFSZ ignored.
int16_t saveWithFileSizeLimit(const std::string& file, rlim_t bytes) {
  rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit limited = before;
  limited.rlim_cur = bytes;
  auto previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  int16_t code = savePatternFile(file.c_str());
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);
  return code;
}

//Runs a save in a child that is not the superuser (the superuser writes anywhere);
//-1 when no unprivileged user can be had.
int saveAsUnprivileged(const std::string& file) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(savePatternFile(file.c_str()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return -1;
  return WEXITSTATUS(status);
}
}  // namespace

TEST_F(DataFile, FailedWritesLeaveTheOldFile) {
  //the stream holds 512 bytes: with no room a line's write fails (2), with room for 1200
  //of the 1318 bytes every line is handed over and the final write-out fails (3)
  struct Case { rlim_t limit; int16_t code; };
  for (Case k : {Case{0, 2}, Case{600, 2}, Case{1200, 3}}) {
    std::string file = path("ZOTREL.DAT");
    writeAll(file, oldContent);
    EXPECT_EQ(saveWithFileSizeLimit(file, k.limit), k.code) << "limit " << k.limit;
    EXPECT_EQ(readAll(file), oldContent) << "limit " << k.limit;
    EXPECT_EQ(listing(dir), std::set<std::string>{"ZOTREL.DAT"}) << "limit " << k.limit;
  }
  EXPECT_EQ(saveWithFileSizeLimit(path("NEW.DAT"), 0), 2);
  EXPECT_EQ(listing(dir), std::set<std::string>{"ZOTREL.DAT"});
}

// the text stream's formatting, short and past its stack buffer: every LF goes out as CR LF
TEST_F(DataFile, TextStreamFormatsLinesOfAnyLength) {
  std::string file = path("text.txt");
  TextFile* f = textOpen(file.c_str(), "wt");
  ASSERT_NE(f, nullptr);
  std::string longer(700, 'x');
  EXPECT_EQ(textPrintf(f, "%d\t%s\n", 12, "ab"), 6);
  EXPECT_EQ(textPrintf(f, "%s\n%s\n", longer.c_str(), "end"), 705);
  ASSERT_EQ(textClose(f), 0);
  EXPECT_EQ(readAll(file), "12\tab\r\n" + longer + "\r\nend\r\n");
}

TEST_F(DataFile, ADirectoryNamedLikeTheFileCannotBeOpened) {
  ASSERT_EQ(mkdir(path("ZOTREL.DAT").c_str(), 0755), 0);
  writeAll(path("ZOTREL.DAT/inside"), "kept");
  EXPECT_EQ(savePatternFile(path("ZOTREL.DAT").c_str()), 1);
  EXPECT_EQ(readAll(path("ZOTREL.DAT/inside")), "kept");
  EXPECT_EQ(listing(dir), std::set<std::string>{"ZOTREL.DAT"});
  EXPECT_EQ(savePatternFile(path("missing/ZOTREL.DAT").c_str()), 1);
  EXPECT_EQ(savePatternFile("/dev/null"), 1);  //a device is not replaced
}

TEST_F(DataFile, AReadOnlyDirectoryOrFileRefusesTheSave) {
  ASSERT_EQ(mkdir(path("ro").c_str(), 0755), 0);
  std::string file = path("ro/ZOTREL.DAT");
  writeAll(file, oldContent);
  chmod(file.c_str(), 0666);                //the file could be written, its directory cannot
  chmod(path("ro").c_str(), 0555);
  int code = saveAsUnprivileged(file);
  if (code < 0) GTEST_SKIP() << "no unprivileged user to run the save as";
  EXPECT_EQ(code, 1);
  EXPECT_EQ(readAll(file), oldContent);
  EXPECT_EQ(listing(path("ro")), std::set<std::string>{"ZOTREL.DAT"});

  chmod(path("ro").c_str(), 0777);          //a read-only file in a writable directory
  chmod(file.c_str(), 0444);
  EXPECT_EQ(saveAsUnprivileged(file), 1);
  EXPECT_EQ(readAll(file), oldContent);
  EXPECT_EQ(listing(path("ro")), std::set<std::string>{"ZOTREL.DAT"});
}

// ---- the files used ---------------------------------------------------------------------

// The exit line names each file read by its full path, whatever name led to it (a link, a
// relative name through "..", a descriptor's procfs link), and the save by the name given,
// made absolute, the link it may be left as it is.
TEST_F(DataFile, TheFilesUsedAreNamedByTheirFullPaths) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  writeAll(path("real/table.dat"), oldContent);
  ASSERT_EQ(symlink("real/table.dat", path("L.DAT").c_str()), 0);
  char* realDir = realpath(dir.c_str(), nullptr);
  ASSERT_NE(realDir, nullptr);
  const std::string full = std::string(realDir) + "/real/table.dat";
  std::free(realDir);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  int fd = open("real/table.dat", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string before = textFilesRead();
  std::string want = before;
  for (std::string name : {path("L.DAT"), std::string("./real/../L.DAT"), std::string("real/table.dat"),
                           "/proc/self/fd/" + std::to_string(fd)}) {
    TextFile* f = textOpen(name.c_str(), "rt");
    ASSERT_NE(f, nullptr) << name;
    textClose(f);
    want += (want.empty() ? "" : ", ") + full;
    EXPECT_EQ(textFilesRead(), want) << name;
  }
  EXPECT_EQ(textOpen("missing.dat", "rt"), nullptr);   // a file not opened is not named
  EXPECT_EQ(textFilesRead(), want);
  close(fd);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(savePatternFile("L.DAT"), 0);
  ASSERT_NE(textFileSaved(), nullptr);
  EXPECT_EQ(std::string(textFileSaved()), std::string(here) + "/L.DAT");
  EXPECT_EQ(chdir(cwd), 0);
}
