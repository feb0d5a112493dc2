// A page's upload and download: the download is byte for byte what MMEM:STOR writes, an upload
// loads as MMEM:LOAD loads a file, and a refused one leaves the table as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/shell.h"
#include "display/screenFrame.h"
#include "output/sequencer.h"
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "platform/machine/textscreen.h"
#include "remote/scpiErrors.h"
#include "remote/tableTransfer.h"
#include "support/screenSetup.h"
#include "tests/support/mainFlow.h"
#include "tests/support/distinctTable.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"

namespace {

// Holds int16_t members only, so there are no padding bytes and same() can compare two snapshots
// with memcmp; a wider member could break that.
struct Table {
  int16_t held[entryCount][channelCount];
  int16_t multiplier;
};

Table table() {
  Table t{};
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) t.held[e][c] = PatternTable[e][c].load();
  t.multiplier = clockMultiplier.load();
  return t;
}

bool same(const Table& a, const Table& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void fillDistinct() {
  fillDistinctEntries();
  clockMultiplier.store(4);
}

class TableTransfer : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share the host and screen, and SetUp has to put the
  // mutable state back before each one.
  static void SetUpTestSuite() {
    setHost(&testHost);
    openTestScreen();
  }
  void SetUp() override {
    resetMainFlow();
    resetPatternTable();
    resetSequencer();
    cursorCell = 0;
    timerMode = 0;
    drawScreen();
    // A fatal failure here skips the test body, though TearDown still runs.
    ASSERT_TRUE(scratch.enter());
  }
  void TearDown() override { scratch.remove(); }
  ScratchDir scratch;
};

TEST_F(TableTransfer, DownloadIsWhatTheSaverWrites) {
  fillDistinct();
  ASSERT_EQ(savePatternFile("SAVED.DAT"), 0);
  EXPECT_EQ(tableFileBytes(), readAll("SAVED.DAT"));
}

TEST_F(TableTransfer, UploadLoadsWhatADownloadHeldAndRedraws) {
  fillDistinct();
  Table before = table();
  std::string bytes = tableFileBytes();
  resetPatternTable();
  // Without this check, an upload that did nothing could still pass the comparison below.
  ASSERT_FALSE(same(before, table()));
  // Read after the reset, so that only the load can account for a change.
  uint64_t generation = screenGeneration();
  std::string detail;
  EXPECT_EQ(loadTableBytes(bytes, detail), 0) << detail;
  EXPECT_TRUE(same(before, table()));
  EXPECT_NE(screenGeneration(), generation);
}

TEST_F(TableTransfer, ARefusedUploadChangesNothingAsOneTable) {
  std::string good = tableFileBytes();
  std::string outOfRange = good;
  // The text replaced is 10 characters long, counting each escape as one. Its second number goes
  // from 1 to 99999, past the int16_t limit of 32767. If the row were absent, find would give npos
  // and replace would throw.
  outOfRange.replace(outOfRange.find("\r\n1\t1\t;7\r\n"), 10, "\r\n1\t99999\t;7\r\n");
  const struct {
    std::string bytes;
    const char* detail;
  } cases[] = {
      {"", "not a ZOTREL data file"},
      {"ZOTREL DATA FIL\r\n", "not a ZOTREL data file"},
      {"<html>" + good, "not a ZOTREL data file"},
      {outOfRange, "a number out of range"},
      {"ZOTREL DATA FILE\r\n0\t\t;wait\r\n", "a number out of range"},   // multiplier 0
  };
  // Filled only after the cases are built from the reset table, so rows stored before a refusal
  // would show up as a difference.
  fillDistinct();
  Table before = table();
  // One snapshot serves every case, so a change left by one also fails those after it.
  for (const auto& c : cases) {
    std::string detail;
    EXPECT_EQ(loadTableBytes(c.bytes, detail), scpiMassStorageError) << c.detail;
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    EXPECT_TRUE(same(before, table())) << c.detail;
  }
}

}  // namespace
