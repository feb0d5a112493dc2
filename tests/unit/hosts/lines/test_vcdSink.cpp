// The VCD recorder: the text from the ports to the file (the rules of that text alone:
// test_recordingFormats), times that only grow and never drift, the file written while the
// program runs, and the real readers.
// labels: threads
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include "platform/dos/ports.h"
#include "platform/hosts/lines/vcdSink.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"
#include "tests/support/systemReset.h"
#include "tests/support/vcdHeader.h"

namespace {
uint64_t fakeNs = 0;
uint64_t fakeClock() { return fakeNs; }

std::string tempPath(const char* name) { return scratchDir() + "/" + name + ".vcd"; }

const char* const header = vcdHeaderWithoutComment;

class Vcd : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    setMachineClock(fakeClock);
    fakeNs = 0;
    path = tempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    resetMachine();
    std::remove(path.c_str());
  }
  void at(uint64_t ns, int port, uint8_t value) {
    fakeNs = ns;
    outportb(port, value);
  }
  std::string path;
};

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return "popen failed";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  if (status != 0) output = "exit status " + std::to_string(status) + ": " + output;
  return output;
}
}  // namespace

TEST_F(Vcd, HeaderInitialValuesEdgesAndCycleMarker) {
  outportb(0x40, 0x10);  // D4 high before the recorder opens: its #0 value
  VcdSink vcd(path);
  vcd.stepIs(1);  // times in ns
  std::string message;
  ASSERT_EQ(vcd.open(message), 0) << message;
  addLineSink(&vcd);
  // the first three ticks of the worked example, 10 ms apart, each write pair 300 ns apart
  at(10000000, 0x40, 0xE9);  // D4 falls: a cycle starts; d0 and d3 rise
  at(10000300, 0x32, 0x25);
  at(20000000, 0x40, 0xE3);
  at(20000300, 0x32, 0x27);
  at(30000000, 0x40, 0xE6);
  at(30000300, 0x32, 0x07);
  at(30000900, 0x40, 0xE6);  // unchanged: nothing
  at(40000000, 0x40, 0xF9);  // the next cycle
  at(40000300, 0x32, 0x25);
  fakeNs = 45000000;
  finishLineSinks();
  EXPECT_EQ(readAll(path), std::string(header) +
                               "#0\n$dumpvars\n0a\n0b\n0c\n0d\n1e\n0f\n0g\n0h\n0r\n0t\n0y\n0A\n0B\n$end\n"
                               "#10000000\n1a\n1d\n0e\n1f\n1g\n1h\n1A\n1y\n"
                               "#10000300\n1r\n"
                               "#10001000\n0y\n"
                               "#20000000\n1b\n0d\n1B\n"
                               "#20000300\n1t\n"
                               "#30000000\n0a\n1c\n0A\n"
                               "#30000300\n0r\n"
                               "#40000000\n1a\n0b\n0c\n1d\n1e\n1A\n0B\n1y\n"
                               "#40000300\n1r\n0t\n"
                               "#40001000\n0y\n"
                               "#45000000\n");
}

void expectGrowingTimes(const std::string& text) {
  long long last = -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '#') {
      long long t = std::stoll(line.substr(1));
      EXPECT_GT(t, last) << line;
      last = t;
    }
}

// Ticks closer than a µs (the software loop on a fast machine): the recording keeps their own
// times, so that its span is the run's, however many changes there are.
TEST_F(Vcd, ManyChangesAMicrosecondApartKeepTheirTimes) {
  VcdSink vcd(path);
  vcd.stepIs(1);  // times in ns
  std::string message;
  ASSERT_EQ(vcd.open(message), 0) << message;
  addLineSink(&vcd);
  constexpr int ticks = 200000;   // more than the ring holds: written out as it fills
  for (int k = 1; k <= ticks; ++k) at(uint64_t(k) * 150, 0x40, uint8_t((k & 1) | (k % 4 < 2 ? 0x10 : 0)));
  fakeNs = uint64_t(ticks) * 150 + 5000;
  finishLineSinks();
  EXPECT_EQ(vcd.failures(), 0u) << vcd.report();
  std::string text = readAll(path);
  std::string tail = text.substr(text.rfind('#'));
  EXPECT_EQ(tail.substr(0, tail.find('\n') + 1), "#" + std::to_string(ticks * 150 + 5000) + "\n") << "the end";
  EXPECT_NE(text.find("#" + std::to_string(ticks * 150) + "\n0a\n"), std::string::npos) << "the last tick not at its time";
  size_t edges = 0;
  for (size_t at = text.find("\n1a\n"); at != std::string::npos; at = text.find("\n1a\n", at + 1)) ++edges;
  EXPECT_EQ(edges, size_t(ticks / 2));
  expectGrowingTimes(text);
}

// The header and the changes so far reach the file while the recording runs, from the
// writer thread, with the description it was given.
TEST_F(Vcd, TheWriterThreadWritesWhileTheRecordingRuns) {
  VcdSink vcd(path);
  vcd.stepIs(1);  // times in ns
  std::string message;
  ASSERT_EQ(vcd.open(message), 0) << message;
  vcd.describeWith([] { return std::string("data file none; software loop; clock multiplier 1; $end\nx\x1b[2J\r\x7f"); });
  vcd.startWriter();
  addLineSink(&vcd);
  at(1000, 0x40, 0x01);
  std::string text;
  for (int i = 0; i < 40 && text.find("#1000\n1a\n") == std::string::npos; ++i) {
    usleep(50000);
    text = readAll(path);
  }
  EXPECT_NE(text.find("$comment data file none; software loop; clock multiplier 1;  end x [2J   $end\n"), std::string::npos)
      << "the description, made harmless (no escape sequence for a terminal that shows the file), in the header:\n" << text;
  EXPECT_NE(text.find("#1000\n1a\n1A\n"), std::string::npos) << "not written within 2 s:\n" << text;
  fakeNs = 2000;
  finishLineSinks();
  EXPECT_EQ(readAll(path).substr(readAll(path).rfind('#')), "#2000\n");
}

TEST_F(Vcd, AFileThatCannotBeCreatedIsRefusedWithTheReason) {
  VcdSink vcd("/nonexistent-dir/x.vcd");
  std::string message;
  EXPECT_EQ(vcd.open(message), 1);
  EXPECT_EQ(message, "ZOTREL_VCD: /nonexistent-dir/x.vcd: No such file or directory");
}

TEST_F(Vcd, TheRealReadersLoadIt) {
  VcdSink vcd(path);
  vcd.stepIs(1);  // times in ns
  std::string message;
  ASSERT_EQ(vcd.open(message), 0) << message;
  addLineSink(&vcd);
  for (int tick = 1; tick <= 12; ++tick) {  // D4 every tick, d0 every other, rts with it
    uint8_t printer = uint8_t(0xE0 | (tick & 1 ? 0x10 : 0) | (tick & 2 ? 0x01 : 0x04));
    at(uint64_t(tick) * 1000000, 0x40, printer);
    at(uint64_t(tick) * 1000000 + 250, 0x32, uint8_t(tick & 2 ? 0x25 : 0x05));
  }
  fakeNs = 13000000;
  finishLineSinks();

  std::string shown = run("sigrok-cli -I vcd -i " + path + " --show");
  EXPECT_NE(shown.find("Channels: 13"), std::string::npos) << shown;
  for (const char* wire : {"d0:", "d7:", "rts:", "dtr:", "cycle:", "ch1:", "ch2:"})
    EXPECT_NE(shown.find(wire), std::string::npos) << wire << " missing in\n" << shown;
  // sigrok's own VCD of what it read: the edges of d0 (its first channel, '!') and of ch1 (its
  // twelfth, ',') at the same ns
  std::string again = run("sigrok-cli -I vcd -i " + path + " -O vcd");
  for (const char* edge : {"#2000000 1!", "#4000000 0!", "#6000000 1!"})
    EXPECT_NE(again.find(edge), std::string::npos) << edge << " missing in\n" << again;
  for (const char* time : {"#2000000 ", "#4000000 ", "#6000000 "}) {
    size_t at = again.find(time);
    std::string line = at == std::string::npos ? "" : again.substr(at, again.find('\n', at) - at);
    EXPECT_NE(line.find(line.find(" 1!") != std::string::npos ? " 1," : " 0,"), std::string::npos)
        << "ch1 does not follow d0: " << line;
  }

  std::string fst = path + ".fst";
  EXPECT_EQ(run("vcd2fst " + path + " " + fst), "") << "gtkwave's reader refused it";
  std::string back = run("fst2vcd " + fst);
  EXPECT_NE(back.find("cycle"), std::string::npos) << back;
  EXPECT_NE(back.find("#13000000"), std::string::npos) << back;
  std::remove(fst.c_str());
}
