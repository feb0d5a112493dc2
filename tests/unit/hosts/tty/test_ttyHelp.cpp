// The keys over a 24-row terminal: the bottom rows take the key lines and the help line of
// row 25, the rows above stay as they were, the cursor is hidden; every key line fits 80
// columns. At 26 rows (the help line on the terminal already) it is not repeated.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "platform/hosts/tty/ttyHelp.h"

namespace {
std::string rowText(const TtyFrame& f, int row) {
  std::string s;
  for (const TtyCell& c : f.cells[row]) s += c.glyph < 0x80 && c.glyph ? char(c.glyph) : '?';
  return s;
}

TtyFrame sample(int rows) {
  TtyFrame f;
  for (int r = 0; r < textRows; ++r)
    for (int c = 0; c < textColumns; ++c) f.cells[r][c] = {uint32_t('a' + r), 7, 0, 0};
  f.rows = rows;
  f.cursorVisible = true;
  return f;
}

TEST(TtyHelp, TheKeysAndTheHelpLineOverTheBottomRows) {
  TtyFrame f = sample(textRows - 1);
  const TtyFrame before = f;
  overlayTtyHelp(f);
  EXPECT_FALSE(f.cursorVisible);
  const int top = textRows - 1 - ttyHelpRows;
  for (int r = 0; r < top; ++r) EXPECT_EQ(rowText(f, r), rowText(before, r)) << "row " << r;
  const char* const* lines = ttyHelpKeyLines();
  int n = 0;
  for (; lines[n]; ++n) {
    ASSERT_LE(std::strlen(lines[n]), size_t(textColumns)) << lines[n];
    EXPECT_EQ(rowText(f, top + n).substr(0, std::strlen(lines[n])), lines[n]);
    EXPECT_EQ(f.cells[top + n][0].bg == 4 || f.cells[top + n][0].fg == 4, true) << "row " << top + n << ": not in the overlay's colours";
  }
  EXPECT_EQ(n, ttyHelpRows - 1);
  EXPECT_EQ(rowText(f, textRows - 2), rowText(before, textRows - 1)) << "the help line (row 25) on the bottom row shown";
  EXPECT_NE(std::string(lines[0]).find("F1"), std::string::npos);
}

TEST(TtyHelp, WithTheHelpLineShownItIsNotRepeated) {
  TtyFrame f = sample(ttyFrameRows);
  const TtyFrame before = f;
  overlayTtyHelp(f);
  EXPECT_EQ(rowText(f, textRows - 1), rowText(before, textRows - 1)) << "the help line where it is";
  EXPECT_NE(rowText(f, textRows - ttyHelpRows).find("ZOTREL keys"), std::string::npos);
}
}  // namespace
