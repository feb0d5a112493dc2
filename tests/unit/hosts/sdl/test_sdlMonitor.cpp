// The window's line monitor, fed change by change: a pulse wider than a column is drawn as
// its edges and levels, pulses narrower than a column as a band, and nothing shows as a gap.
#include <gtest/gtest.h>
#include <vector>
#include "platform/dos/ports.h"
#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "tests/support/systemReset.h"

namespace {
constexpr uint32_t cyan = 0x00FFFF, dimCyan = 0x007878;
constexpr uint64_t ms = 1'000'000;

struct Picture {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(monitorWidth) * monitorHeight);
  PixelBuffer buf{pixels.data(), monitorWidth, monitorHeight, monitorWidth};
  uint32_t at(int x, int y) const { return pixels[size_t(y) * monitorWidth + size_t(x)]; }
};

// what column col of line shows: 'b' band, 'e' edge, 'h' high, 'l' low, '.' nothing
char shows(const Picture& p, int line, int col) {
  int top = 5 + line * 13, x = monitorTraceX + col;
  uint32_t high = p.at(x, top + 1), middle = p.at(x, top + 5), low = p.at(x, top + 10);
  if (middle == dimCyan) return 'b';
  if (middle == cyan) return 'e';
  if (high == cyan) return 'h';
  if (low == cyan) return 'l';
  return '.';
}

class Monitor : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    monitorReset();
  }
  void TearDown() override { resetMachine(); monitorReset(); }
};

TEST_F(Monitor, NarrowPulsesAreABandWidePulsesTheirEdgesAndLevels) {
  // D0: 1 ms high, 1 ms low (a /T1 square wave); D1: 50 ms high, 50 ms low; from 0 to 3 s
  monitorChange(0, 0x00);
  for (uint64_t t = 1; t < 3000; ++t) {
    uint8_t d0 = t & 1, d1 = (t / 50) & 1;
    monitorChange(t * ms, uint8_t(d0 | d1 << 1));
  }
  Picture p;
  monitorDraw(p.buf, 3000 * ms - 1);   // the newest column is the one of 2990..3000 ms
  for (int col = 0; col < monitorColumns; ++col) {
    ASSERT_EQ(shows(p, 0, col), 'b') << "D0, column " << col;
    // column col covers 10*col .. 10*col + 10 ms; D1 moves at every multiple of 50 ms
    char want = col % 5 == 0 && col > 0 ? 'e' : ((col * 10 / 50) & 1 ? 'h' : 'l');
    ASSERT_EQ(shows(p, 1, col), want) << "D1, column " << col;
  }
}

TEST_F(Monitor, ALevelHeldLongerThanTheHistoryIsALineAndAPulseInsideOneColumnABand) {
  monitorChange(0, 0x04);              // D2 high from the start
  monitorChange(2000 * ms, 0x05);      // D0: one pulse of 3 ms inside the column of 2000..2010 ms
  monitorChange(2003 * ms, 0x04);
  Picture p;
  monitorDraw(p.buf, 3500 * ms);       // the newest column is that of 3500..3510 ms
  int pulseColumn = 200 - (350 + 1 - monitorColumns);
  for (int col = 0; col < monitorColumns; ++col) {
    EXPECT_EQ(shows(p, 2, col), 'h') << "D2, column " << col;
    EXPECT_EQ(shows(p, 0, col), col == pulseColumn ? 'b' : 'l') << "D0, column " << col;
  }
}

TEST_F(Monitor, TheTapOnTheLinesFeedsItWithEveryChange) {
  monitorListen(true);   // from now on every latch change goes to the monitor as well
  uint64_t now = machineNs();
  for (int i = 0; i < 200; ++i) outportb(0x40, uint8_t(i & 1));
  monitorTakeChanges();
  monitorListen(false);
  Picture p;
  monitorDraw(p.buf, now);
  // 200 changes of D0 within the newest column: a band there, nothing lost to a sample
  EXPECT_EQ(shows(p, 0, monitorColumns - 1), 'b');
  EXPECT_EQ(shows(p, 1, monitorColumns - 1), 'l');
}

}  // namespace
