// The text console: cells, window, cursor, wrap, double-byte text, dumps; Shift-JIS text;
// standard output for the locale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>
#include <string>

#include "app/shell.h"
#include "display/screenFrame.h"
#include "platform/dos/conio.h"
#include "platform/dos/dos.h"
#include "platform/machine/textscreen.h"
#include "platform/support/sjis.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"

namespace {

// Gives the raw CP932 bytes of a row, both columns counted from 1 and included. A double-byte
// character comes out as its two bytes; textRowUtf8 is the decoded view.
std::string rowBytes(int row, int from = 1, int to = textColumns) {
  std::string s;
  for (int c = from; c <= to; ++c) s += (char)textCells[row - 1][c - 1].code;
  return s;
}

uint16_t attrAt(int column, int row) { return textCells[row - 1][column - 1].attr; }

class Console : public ::testing::Test {
 protected:
  // The text screen is global state, so each test starts from a cleared one with the cursor at
  // home.
  void SetUp() override { textmode(0); }
};

TEST_F(Console, TextmodeClearsAndHomes) {
  gotoxy(5, 5);
  textattr(527);
  cputs("xyz");
  textmode(0);
  EXPECT_EQ(rowBytes(5), std::string(80, ' '));
  EXPECT_EQ(attrAt(5, 5), normalAttribute);
  EXPECT_EQ(textCursorColumn(), 1);
  EXPECT_EQ(textCursorRow(), 1);
  cputs("a");
  EXPECT_EQ(attrAt(1, 1), normalAttribute);  // the current attribute is the normal one again
}

TEST_F(Console, TextAtTheCursorInTheCurrentAttribute) {
  gotoxy(21, 1);
  textattr(14);
  cputs("multi:");
  textattr(782);
  // The width of 4 gives two blanks before 42. With the six characters before it the text fills
  // columns 21 to 30 and leaves the cursor at 31.
  cprintf("%4d", 42);
  EXPECT_EQ(rowBytes(1, 21, 30), "multi:  42");
  EXPECT_EQ(attrAt(21, 1), 14);
  EXPECT_EQ(attrAt(27, 1), 782);
  EXPECT_EQ(attrAt(31, 1), normalAttribute);
  EXPECT_EQ(textCursorColumn(), 31);
}

TEST_F(Console, CarriageReturnAndLineFeed) {
  window(11, 3, 40, 10);
  gotoxy(5, 2);
  // Position (5,2) in this window is screen column 15, row 4. After "ab" the column is 17, so LF
  // puts "cd" at row 5, columns 17 and 18; CR then goes to column 11, where X lands.
  cputs("ab\ncd\rX");
  // LF keeps the column, CR goes to the window's left edge
  EXPECT_EQ(rowBytes(4, 15, 16), "ab");
  EXPECT_EQ(rowBytes(5, 17, 18), "cd");
  EXPECT_EQ(textCells[4][10].code, 'X');
  EXPECT_EQ(textCursorColumn(), 12);
  EXPECT_EQ(textCursorRow(), 5);
}

TEST_F(Console, WrapAtTheWindowEdge) {
  window(1, 1, 80, 25);
  gotoxy(78, 2);
  // Three characters fit in columns 78 to 80 and the other two go on at column 1 of the next row.
  cputs("12345");
  EXPECT_EQ(rowBytes(2, 78, 80), "123");
  EXPECT_EQ(rowBytes(3, 1, 2), "45");

  window(31, 10, 35, 12);
  // There is no gotoxy here: the text starts at the window's top left corner because window() puts
  // the cursor there.
  cputs("abcdefgh");
  EXPECT_EQ(rowBytes(10, 31, 35), "abcde");
  EXPECT_EQ(rowBytes(11, 31, 33), "fgh");
  EXPECT_EQ(textCells[9][35].code, ' ');  // column 36 is outside the window
}

TEST_F(Console, FullRowThenLineEndMakesNoBlankRow) {
  gotoxy(1, 4);
  cputs(std::string(80, '=').c_str());
  // The wrap waits for the next character. If the 80th one moved the cursor to row 5 at once, the
  // CR LF below would carry "next" to row 6.
  EXPECT_EQ(textCursorRow(), 4);  // the last cell of row 25 can be written without scrolling
  cputs("\r\nnext");
  EXPECT_EQ(rowBytes(5, 1, 4), "next");
}

TEST_F(Console, BottomRightCellDoesNotScroll) {
  gotoxy(73, 25);
  textattr(527);
  // Four single cells and two double-byte characters make 8 columns, 73 to 80, so the text ends
  // exactly in the last cell of the screen.
  cputs("f10:終了");
  EXPECT_EQ(rowBytes(1), std::string(80, ' '));
  EXPECT_EQ(textRowUtf8(25), std::string(72, ' ') + "f10:終了");
}

TEST_F(Console, ScrollAtTheWindowBottom) {
  window(1, 20, 80, 22);
  // Four lines go into a window of three rows. The LF after "three" comes on the bottom row and
  // pushes "one" out at the top.
  cputs("one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(rowBytes(20, 1, 5), "two  ");
  EXPECT_EQ(rowBytes(21, 1, 5), "three");
  EXPECT_EQ(rowBytes(22, 1, 5), "four ");
  EXPECT_EQ(rowBytes(19, 1, 5), "     ");  // above the window: untouched
}

TEST_F(Console, DoubleByteTakesTwoCellsKatakanaOne) {
  gotoxy(1, 1);
  cputs("終ｱ");
  // 8F 49 is 終 and B1 is the half-width ｱ: three cells, so the cursor stands at column 4.
  EXPECT_EQ(rowBytes(1, 1, 3), "\x8F\x49\xB1");
  EXPECT_EQ(textCursorColumn(), 4);
}

TEST_F(Console, DoubleByteAtTheRightEdgeGoesToTheNextRow) {
  gotoxy(80, 7);
  textattr(3);
  // One cell is left on the row and the character needs two. It is not split: the last cell gets a
  // blank in the current attribute and both bytes go to row 8.
  cputs("終");
  EXPECT_EQ(textCells[6][79].code, ' ');
  EXPECT_EQ(attrAt(80, 7), 3);
  EXPECT_EQ(rowBytes(8, 1, 2), "\x8F\x49");
  EXPECT_EQ(textCursorColumn(), 3);
  EXPECT_EQ(textCursorRow(), 8);
}

TEST_F(Console, OverwritingHalfACharacterBlanksTheOtherHalf) {
  gotoxy(10, 1);
  cputs("終了");           // columns 10..13
  gotoxy(11, 1);
  cputs("x");              // the trail of 終
  gotoxy(12, 1);
  cputs("y");              // the lead of 了
  // Each write destroys one half of a pair, and the half left over in column 10 or 13 becomes a
  // blank. A lead byte left standing would join with the next cell when the row is decoded.
  EXPECT_EQ(rowBytes(1, 10, 13), " xy ");
  EXPECT_EQ(textRowUtf8(1), std::string(9, ' ') + " xy " + std::string(67, ' '));
}

TEST_F(Console, GotoxyOutsideTheWindowIsIgnored) {
  window(11, 6, 20, 8);
  gotoxy(3, 2);
  // The window is 10 columns by 3 rows, so (11,1) and (1,4) are just one step outside. A bad
  // position is dropped whole, not clamped: the cursor stays at column 11+3-1=13, row 6+2-1=7.
  for (auto [column, row] : {std::pair{0, 1}, {11, 1}, {1, 0}, {1, 4}, {-5, 2}, {100, 100}}) {
    gotoxy(column, row);
    EXPECT_EQ(textCursorColumn(), 13) << column << "," << row;
    EXPECT_EQ(textCursorRow(), 7) << column << "," << row;
  }
  // The bottom right corner of the window is still a valid position.
  gotoxy(10, 3);
  EXPECT_EQ(textCursorColumn(), 20);
  EXPECT_EQ(textCursorRow(), 8);
}

TEST_F(Console, BadWindowIsIgnored) {
  window(5, 5, 10, 10);
  // In turn: left edge 0, right edge 81, left beyond right, top row 26. The earlier window stays
  // in force, so (6,6) below still means column 10, row 10.
  for (auto [l, t, r, b] : {std::tuple{0, 1, 80, 25}, {1, 1, 81, 25}, {10, 1, 5, 25}, {1, 26, 80, 26}}) window(l, t, r, b);
  gotoxy(6, 6);
  EXPECT_EQ(textCursorColumn(), 10);
  EXPECT_EQ(textCursorRow(), 10);
}

TEST_F(Console, ClrscrAndClreolStayInTheWindow) {
  textattr(527);
  for (int row = 1; row <= 25; ++row) {
    gotoxy(1, row);
    // Filling row 25 to its last cell does not scroll, so all 25 rows keep their 80 marks.
    cputs(std::string(80, '#').c_str());
  }
  window(11, 3, 20, 4);
  clrscr();
  EXPECT_EQ(rowBytes(3), std::string(10, '#') + std::string(10, ' ') + std::string(60, '#'));
  // Cleared cells get the normal attribute, although 527 was the last one set.
  EXPECT_EQ(attrAt(11, 3), normalAttribute);
  EXPECT_EQ(attrAt(21, 3), 527);
  EXPECT_EQ(textCursorColumn(), 11);
  window(1, 1, 80, 25);
  gotoxy(75, 10);
  // Clears from the cursor to the right edge, both included: columns 75 to 80. The cursor does not
  // move.
  clreol();
  EXPECT_EQ(rowBytes(10), std::string(74, '#') + std::string(6, ' '));
  EXPECT_EQ(textCursorColumn(), 75);
}

TEST_F(Console, ControlBytesOtherThanCrLfAreNotStored) {
  // The literal is split because a hex escape takes every hex digit that follows, and c is one.
  // The tab is not expanded to blanks; it takes no cell.
  cputs("a\tb\x07" "c");
  EXPECT_EQ(rowBytes(1, 1, 3), "abc");
}

TEST_F(Console, EveryWriteMovesTheScreenGeneration) {
  // Moving the cursor leaves the generation as it is; changing cells raises it. The tests ask for
  // an increase, not for a certain step, and take a new reading before each write.
  uint64_t before = screenGeneration();
  gotoxy(3, 3);
  EXPECT_EQ(screenGeneration(), before);
  cputs("x");
  EXPECT_GT(screenGeneration(), before);
  before = screenGeneration();
  cprintf("%d", 7);
  EXPECT_GT(screenGeneration(), before);
  before = screenGeneration();
  clreol();
  EXPECT_GT(screenGeneration(), before);
}

TEST_F(Console, CursorAndFunctionKeyLine) {
  _setcursortype(0);
  hideFunctionKeyLine();
  EXPECT_FALSE(textCursorVisible());
  EXPECT_FALSE(functionKeyLineVisible());
  _setcursortype(1);
  showFunctionKeyLine();
  EXPECT_TRUE(textCursorVisible());
  EXPECT_TRUE(functionKeyLineVisible());
}

TEST_F(Console, LongFormattedText) {
  std::string big(600, 'z');
  // The result counts the characters of the formatted text, 600 and the exclamation mark. 600 is 7
  // rows of 80 and 40 more, hence the zero-based cell [7][40].
  EXPECT_EQ(cprintf("%s!", big.c_str()), 601);
  EXPECT_EQ(textCells[7][40].code, '!');  // 601st character: row 8, column 41
}

// Random operations: nothing outside the window changes, every row stays 80 columns.
TEST_F(Console, RandomWritesStayInTheWindow) {
  // The fixed seed lets a failing round come up again when the same build is run.
  std::mt19937 rng(12345);
  const char* pieces[] = {"abc", "終了", "ｱｲｳ", "\r", "\n", "←→↑↓", "x\r\n", "《 パルス 》", "\x81", "%", ""};
  for (int round = 0; round < 300; ++round) {
    textmode(0);
    // The filler is written straight into the cells. No piece contains a full stop, so a changed
    // cell outside the window shows up by its code.
    for (auto& row : textCells)
      for (auto& c : row) c = {'.', 0x0F};
    // Each bound is drawn from what the one before leaves: with l = 80, r can only be 80. Windows
    // one column wide occur, too narrow for a double-byte character.
    int l = 1 + rng() % 80, r = l + rng() % (81 - l), t = 1 + rng() % 25, b = t + rng() % (26 - t);
    window(l, t, r, b);
    for (int op = 0; op < 40; ++op) {
      switch (rng() % 4) {
        // Columns run from -5 to 84 and rows from -3 to 26, so many moves miss the window and must
        // be ignored. The cast comes before the subtraction because the generator's numbers are
        // unsigned and would wrap.
        case 0: gotoxy((int)(rng() % 90) - 5, (int)(rng() % 30) - 3); break;
        case 1: clreol(); break;
        // Two of the four draws end here, so about half the operations write text. The pieces
        // include a lone lead byte and a percent sign, which cputs takes as plain text.
        default: textattr(rng() % 1024); cputs(pieces[rng() % std::size(pieces)]); break;
      }
    }
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x)
        if (x < l || x > r || y < t || y > b) {
          ASSERT_EQ(textCells[y - 1][x - 1].code, '.') << "window " << l << "," << t << "-" << r << "," << b;
          ASSERT_EQ(textCells[y - 1][x - 1].attr, 0x0F);
        }
  }
}

// The number of terminal columns of UTF-8 text, counting as a terminal would.
int columnsOf(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The length comes from the first byte alone, so the text must be valid UTF-8; a stray
    // continuation byte would be counted as a two-byte character.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n += eastAsianWide(firstCodePoint(s.substr(i, len))) ? 2 : 1;
    i += len;
  }
  return n;
}

TEST_F(Console, TextRowKeepsEightyColumns) {
  // The arrows are double-byte characters and fill columns 63 to 70, which leaves ten blanks up to
  // column 80.
  gotoxy(63, 25);
  cputs("←→↑↓");
  gotoxy(21, 1);
  cputs(" 《 パルス列発生プログラム 》 ");
  gotoxy(1, 25);
  cputs("[･]:clk mlt +/-");
  for (int row : {1, 25}) EXPECT_EQ(columnsOf(textRowUtf8(row)), 80) << row;
  // ambiguous-width arrows are followed by a blank so they keep their two columns
  EXPECT_EQ(textRowUtf8(25), "[･]:clk mlt +/-" + std::string(47, ' ') + "← → ↑ ↓ " + std::string(10, ' '));
  EXPECT_EQ(textRowUtf8(1), std::string(20, ' ') + " 《 パルス列発生プログラム 》 " + std::string(30, ' '));
}

TEST_F(Console, Dumps) {
  gotoxy(1, 1);
  textattr(527);
  cputs("f10:終了");
  gotoxy(80, 25);
  textattr(782);
  cputs("Z");
  std::string dir = scratchDir();
  ASSERT_TRUE(writeTextDump((dir + "/dump.txt").c_str()));
  ASSERT_TRUE(writeAttributeDump((dir + "/dump.attr").c_str()));
  std::string txt = readAll(dir + "/dump.txt");
  std::string expect = "f10:終了" + std::string(72, ' ') + "\n";
  for (int row = 2; row <= 24; ++row) expect += std::string(80, ' ') + "\n";
  expect += std::string(79, ' ') + "Z\n";
  EXPECT_EQ(txt, expect);

  std::string attr = readAll(dir + "/dump.attr");
  std::istringstream lines(attr);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // A cell is three hex digits and cells are parted by one blank, with none after the last: 80 *
    // 4 - 1 = 319.
    ASSERT_EQ(line.size(), 80u * 4 - 1) << count;
    if (count == 1) {
      // The text fills eight cells in 527, which is 20f in hex; the ninth was never written and
      // shows the normal 007.
      EXPECT_EQ(line.substr(0, 36), "20f 20f 20f 20f 20f 20f 20f 20f 007 ");
    } else if (count == 25) {
      // 782 is 30e in hex, and stands in the last cell alone.
      EXPECT_EQ(line.substr(line.size() - 7), "007 30e");
    }
  }
  EXPECT_EQ(count, 25);
  EXPECT_FALSE(writeTextDump("/nonexistent-dir/x.txt"));
}

// Every text of the system, the way it stands in the source, through CP932 and back: the
// usage texts and the screen's fixed items as the program holds them, and the messages.
const char* const systemTexts[] = {
    "Err:ﾌｧｲﾙのﾃﾞｰﾀに異常があります",
    "Err:/Tｵﾌﾟｼｮﾝの範囲は 0.1～20 (mS)です",
    "Err:ｵﾌﾟｼｮﾝ指定が間違っています (%s ?)\n",
    "Err:正常に読み出せませんでした",
    "\nErr:ﾃﾞｰﾀﾌｧｲﾙ書き込みｴﾗｰ\n",
    "Err:ｸﾞﾗﾌｨｯｸﾄﾞﾗｲﾊﾞｰのｴﾗｰで処理を中止します",
};

TEST(ShiftJis, EverySystemTextRoundTrips) {
  std::vector<const char*> texts(std::begin(systemTexts), std::end(systemTexts));
  // These come from the program's own arrays, so a text added there is tested without a change
  // here.
  for (const char* text : usageText) texts.push_back(text);
  for (const TextItem& item : staticTextItems) texts.push_back(item.text);
  for (const TextItem& item : timerTextItems) texts.push_back(item.text);
  for (const char* text : texts) {
    std::string sjis = utf8ToCp932(text);
    // A character CP932 lacks turns into '?'. Some texts hold a '?' of their own, so the two sides
    // are compared instead of forbidding it; the way back below catches a loss in those.
    EXPECT_EQ(sjis.find('?') == std::string::npos, std::string(text).find('?') == std::string::npos) << text;
    EXPECT_EQ(cp932ToUtf8(sjis), text);
  }
}

TEST(ShiftJis, KnownBytes) {
  // The sound mark is a character of its own in half-width text, so ﾊﾟ gives CA DF and the word
  // four bytes.
  EXPECT_EQ(utf8ToCp932("ﾊﾟﾙｽ"), "\xCA\xDF\xD9\xBD");                // half-width katakana: one byte each
  EXPECT_EQ(utf8ToCp932("終了"), "\x8F\x49\x97\xB9");
  EXPECT_EQ(utf8ToCp932("←→↑↓"), "\x81\xA9\x81\xA8\x81\xAA\x81\xAB");
  EXPECT_EQ(utf8ToCp932("～"), "\x81\x60");
  EXPECT_EQ(utf8ToCp932("[･]"), "[\xA5]");
}

TEST(ShiftJis, UnmappableAndBroken) {
  // The four UTF-8 bytes of the emoji give a single '?': one for the character, not one for each
  // byte.
  EXPECT_EQ(utf8ToCp932("a😀b"), "a?b");
  // E3 announces three bytes but b cannot continue the sequence. The broken part becomes one '?'
  // and b is kept.
  EXPECT_EQ(utf8ToCp932("a\xE3\x81" "b"), "a?b");                     // a cut-short sequence
  // A blank is no trail byte, so it is not swallowed: the lead byte alone becomes U+FFFD, which is
  // EF BF BD in UTF-8.
  EXPECT_EQ(cp932ToUtf8("a\x81 b"), "a\xEF\xBF\xBD b");           // lead byte without a proper trail
  EXPECT_EQ(cp932ToUtf8("x\x81"), "x\xEF\xBF\xBD");                  // lead byte at the end
  EXPECT_EQ(cp932ToUtf8("plain"), "plain");
}

// The byte classes every Shift-JIS and UTF-8 reader of the system goes by, at each edge
TEST(ShiftJis, LeadTrailAndUtf8Lengths) {
  // The classes overlap: 0x81 can be lead or trail, and 0xA5 is a trail byte as well as a
  // katakana-range character. A byte's role therefore depends on reading from the start of the
  // text. Bytes that cannot start a UTF-8 sequence have length 1, so a reader still moves on.
  struct Byte { uint8_t b; bool lead, trail; size_t utf8; } bytes[] = {
      {0x00, false, false, 1}, {0x3F, false, false, 1}, {0x40, false, true, 1},  {0x7E, false, true, 1},
      {0x7F, false, false, 1}, {0x80, false, true, 1},  {0x81, true, true, 1},   {0x9F, true, true, 1},
      {0xA0, false, true, 1},  {0xA5, false, true, 1},  {0xBF, false, true, 1},  {0xC0, false, true, 1},
      {0xC1, false, true, 1},  {0xC2, false, true, 2},  {0xDF, false, true, 2},  {0xE0, true, true, 3},
      {0xEF, true, true, 3},   {0xF0, true, true, 4},   {0xF4, true, true, 4},   {0xF5, true, true, 1},
      {0xF8, true, true, 1},   {0xFC, true, true, 1},   {0xFD, false, false, 1}, {0xFF, false, false, 1},
  };
  for (const Byte& x : bytes) {
    // Without the cast the byte would be printed as a character.
    EXPECT_EQ(sjisLeadByte(x.b), x.lead) << std::hex << int(x.b);
    EXPECT_EQ(sjisTrailByte(x.b), x.trail) << std::hex << int(x.b);
    EXPECT_EQ(utf8Length(x.b), x.utf8) << std::hex << int(x.b);
  }
  // an overlong form is no character: C0 80 is not NUL, C1 BF not '?'
  EXPECT_EQ(firstCodePoint("\xC0\x80"), U'\uFFFD');
  EXPECT_EQ(firstCodePoint("\xC1\xBF"), U'\uFFFD');
  // C0 and 80 are each invalid by themselves, so each gives its own '?'.
  EXPECT_EQ(utf8ToCp932("a\xC0\x80" "b"), "a??b");
  EXPECT_EQ(firstCodePoint("\xC2\xA0"), U'\u00A0');
}

// Standard output gets UTF-8, or CP932 bytes in a Shift-JIS locale.
std::string captureStdout(void (*write)()) {
  std::string path = scratchDir() + "/stdout.bin";
  // Text already waiting in the stdio buffer must leave before the switch, or it would land in the
  // captured file.
  std::fflush(stdout);
  // Keeps the real standard output open under another number while descriptor 1 points to the
  // file.
  int saved = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  write();
  // The flush must come before descriptor 1 is put back; otherwise the buffered text would go to
  // the real output and the file would miss it.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return readAll(path);
}

// データ.dat as a Shift-JIS locale's command line brings it: CP932 bytes, not UTF-8
const char sjisFileName[] = "\x83\x66\x81\x5B\x83\x5E.dat";

// The writers are plain functions because captureStdout takes a function pointer. Between them
// they cover a fixed line and a formatted one with an argument.
void writeTexts() {
  dos::puts("使用方法:  A:>ZOTREL");
  dos::printf("Err:ｵﾌﾟｼｮﾝ指定が間違っています (%s ?)\n", "/X");
}

void writeFileName() { dos::printf("Data file : %s\n", sjisFileName); }

TEST(DosStdio, Utf8Locale) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  EXPECT_FALSE(localeWantsCp932());
  EXPECT_EQ(captureStdout(writeTexts), "使用方法:  A:>ZOTREL\nErr:ｵﾌﾟｼｮﾝ指定が間違っています (/X ?)\n");
  // The locale belongs to the whole process, so it is set back for the tests that follow.
  std::setlocale(LC_CTYPE, "C");
}

TEST(DosStdio, ShiftJisLocale) {
  std::string dir = scratchDir() + "/locales";
  std::filesystem::create_directories(dir);
  std::string make = "localedef --no-warnings=ascii -f SHIFT_JIS -i ja_JP " + dir + "/ja_JP.SJIS >/dev/null 2>&1";
  // A non-zero status alone does not mean failure, as localedef can report one and still write the
  // locale. The test is skipped when the directory is missing too.
  if (std::system(make.c_str()) != 0 && !std::filesystem::exists(dir + "/ja_JP.SJIS"))
    GTEST_SKIP() << "no localedef with ja_JP and SHIFT_JIS here";
  // glibc looks for locales in this directory, so the variable must be set before setlocale is
  // called.
  setenv("LOCPATH", dir.c_str(), 1);
  if (!std::setlocale(LC_CTYPE, "ja_JP.SJIS")) GTEST_SKIP() << "the Shift-JIS locale did not load";
  EXPECT_TRUE(localeWantsCp932());
  std::string out = captureStdout(writeTexts);
  std::string name = captureStdout(writeFileName);
  std::setlocale(LC_CTYPE, "C");
  unsetenv("LOCPATH");
  EXPECT_EQ(out, utf8ToCp932("使用方法:  A:>ZOTREL\nErr:ｵﾌﾟｼｮﾝ指定が間違っています (/X ?)\n"));
  // The format text is converted from UTF-8, but the file name is already CP932 and must pass
  // through unchanged.
  EXPECT_EQ(name, std::string("Data file : ") + sjisFileName + "\n") << "the name's own bytes, not '?'";
}

}  // namespace
