// Hard copies: the screen as it stood at the COPY, written on the copier's thread; one at a
// time, the COPYs meanwhile dropped, counted and told; the numbering goes on past them.
// labels: threads
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/control/hardcopy.h"
#include "platform/control/notice.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"
#include "tests/support/systemReset.h"

namespace {

struct Hardcopy : HeadlessSystemTest {
  ScratchDir scratch;
  std::string dir;
  void SetUp() override {
    HeadlessSystemTest::SetUp();
    ASSERT_TRUE(scratch.make());
    dir = scratch.path();
    setHardcopyPattern((dir + "/c-%d.png").c_str());
    resetNotices();
  }
  void TearDown() override {
    finishHardcopy();
    scratch.remove();
  }
  void paint(uint8_t colour, uint8_t code) {
    for (auto& row : graphicsPlane)
      for (auto& pixel : row) pixel = colour;
    for (auto& row : textCells)
      for (auto& cell : row) cell = {code, normalAttribute};
  }
};

TEST_F(Hardcopy, ThePictureIsTheScreenAtTheCopyWhateverIsDrawnWhileItIsWritten) {
  paint(1, 'A');
  ASSERT_TRUE(writeScreenPng((dir + "/then.png").c_str()));
  HardcopyCounts before = hardcopyCounts();
  requestHardcopy();
  startRequestedHardcopy();
  paint(4, 'B');  // drawn at once after the COPY, while the copier may still be at work
  finishHardcopy();
  EXPECT_EQ(readAll(dir + "/c-1.png"), readAll(dir + "/then.png"));
  EXPECT_EQ(hardcopyCounts().written, before.written + 1);
}

TEST_F(Hardcopy, ACopyWhileOneIsUnderWayIsDroppedCountedAndTold) {
  HardcopyCounts before = hardcopyCounts();
  requestHardcopy();
  EXPECT_TRUE(hardcopyUnderWay());
  requestHardcopy();  // before the first one's picture is even taken
  requestHardcopy();
  startRequestedHardcopy();
  finishHardcopy();
  EXPECT_FALSE(hardcopyUnderWay());
  HardcopyCounts after = hardcopyCounts();
  EXPECT_EQ(after.written - before.written, 1);
  EXPECT_EQ(after.dropped - before.dropped, 2);
  EXPECT_EQ(latestNotice(), "COPY: " + dir + "/c-1.png: 2 more dropped while it was being written");
  EXPECT_FALSE(readAll(dir + "/c-1.png").empty());

  requestHardcopy();  // the next one after it is made, under the next number
  startRequestedHardcopy();
  finishHardcopy();
  EXPECT_EQ(hardcopyCounts().written - before.written, 2);
  EXPECT_EQ(readAll(dir + "/c-2.png").substr(1, 3), "PNG");
}

TEST_F(Hardcopy, NothingAskedNothingStarted) {
  HardcopyCounts before = hardcopyCounts();
  startRequestedHardcopy();
  finishHardcopy();
  EXPECT_EQ(hardcopyCounts().written, before.written);
  EXPECT_EQ(readAll(dir + "/c-1.png"), "");
}

}  // namespace
