// The VCD recorder: header, values at #0, edges in µs, the cycle marker, and the real readers.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include "platform/dos/ports.h"
#include "platform/hosts/lines/vcdSink.h"
#include "platform/lines.h"
#include "platform/machine/machine.h"
#include "tests/support/systemReset.h"

namespace {
uint64_t fakeNs = 0;
uint64_t fakeClock() { return fakeNs; }

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string tempPath(const char* name) {
  return std::string(ZOTREL_BINARY_DIR) + "/" + name + "." + std::to_string(getpid()) + ".vcd";
}

const char* const header =
    "$version ZOTREL $end\n"
    "$timescale 1 us $end\n"
    "$scope module zotrel $end\n"
    "$var wire 1 a d0 $end\n$var wire 1 b d1 $end\n$var wire 1 c d2 $end\n$var wire 1 d d3 $end\n"
    "$var wire 1 e d4 $end\n$var wire 1 f d5 $end\n$var wire 1 g d6 $end\n$var wire 1 h d7 $end\n"
    "$var wire 1 r rts $end\n$var wire 1 t dtr $end\n$var wire 1 y cycle $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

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
                               "#0\n$dumpvars\n0a\n0b\n0c\n0d\n1e\n0f\n0g\n0h\n0r\n0t\n0y\n$end\n"
                               "#10000\n1a\n1d\n0e\n1f\n1g\n1h\n1y\n1r\n"
                               "#10001\n0y\n"
                               "#20000\n1b\n0d\n1t\n"
                               "#30000\n0a\n1c\n0r\n"
                               "#40000\n1a\n0b\n0c\n1d\n1e\n1y\n1r\n0t\n"
                               "#40001\n0y\n"
                               "#45000\n");
}

TEST_F(Vcd, ChangesWithinOneMicrosecondKeepEveryEdgeAndGrowingTimes) {
  VcdSink vcd(path);
  std::string message;
  ASSERT_EQ(vcd.open(message), 0) << message;
  addLineSink(&vcd);
  at(500, 0x40, 0x01);    // before the first µs is over: #0 already holds d0's value
  at(2000, 0x40, 0x00);
  at(2100, 0x40, 0x01);   // d0 again within the same µs: the next µs
  at(2200, 0x40, 0x03);   // d1 joins that µs
  at(3000, 0x40, 0x13);   // a cycle start: marker up
  at(3400, 0x40, 0x03);   // another within the µs: D4 moves on a µs, the marker falls there, rises after
  at(3900, 0x40, 0x13);   // and a third: every cycle start keeps a pulse of its own, late if need be
  fakeNs = 3950;           // the end within the marker's µs: its fall is still written
  finishLineSinks();
  std::string text = readAll(path);
  std::string body = text.substr(text.find("$end\n#0") + 5);
  body = body.substr(body.find("$end\n") + 5);
  EXPECT_EQ(body,
            "#1\n1a\n"
            "#2\n0a\n"
            "#3\n1a\n1b\n"
            "1e\n1y\n"
            "#4\n0e\n0y\n"
            "#5\n1y\n1e\n"
            "#6\n0y\n"
            "#7\n1y\n"
            "#8\n0y\n");
  // times strictly increase
  long last = -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '#') {
      long t = std::stol(line.substr(1));
      EXPECT_GT(t, last) << line;
      last = t;
    }
}

TEST_F(Vcd, AFileThatCannotBeCreatedIsRefusedWithTheReason) {
  VcdSink vcd("/nonexistent-dir/x.vcd");
  std::string message;
  EXPECT_EQ(vcd.open(message), 1);
  EXPECT_EQ(message, "ZOTREL_VCD: /nonexistent-dir/x.vcd: No such file or directory");
}

TEST_F(Vcd, TheRealReadersLoadIt) {
  VcdSink vcd(path);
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
  EXPECT_NE(shown.find("Channels: 11"), std::string::npos) << shown;
  for (const char* wire : {"d0:", "d7:", "rts:", "dtr:", "cycle:"})
    EXPECT_NE(shown.find(wire), std::string::npos) << wire << " missing in\n" << shown;
  // sigrok's own VCD of what it read: the edges of d0 (its first channel, '!') at the same µs
  std::string again = run("sigrok-cli -I vcd -i " + path + " -O vcd");
  for (const char* edge : {"#2000 1!", "#4000 0!", "#6000 1!"})
    EXPECT_NE(again.find(edge), std::string::npos) << edge << " missing in\n" << again;

  std::string fst = path + ".fst";
  EXPECT_EQ(run("vcd2fst " + path + " " + fst), "") << "gtkwave's reader refused it";
  std::string back = run("fst2vcd " + fst);
  EXPECT_NE(back.find("cycle"), std::string::npos) << back;
  EXPECT_NE(back.find("#13000"), std::string::npos) << back;
  std::remove(fst.c_str());
}
