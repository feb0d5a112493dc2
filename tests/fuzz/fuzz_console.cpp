// The console text path on arbitrary input: windows and cursor positions anywhere (off the
// screen too), text as raw bytes, as UTF-8 and as the Shift-JIS those bytes spell, through cputs
// and cprintf. Out-of-bounds writes are the sanitizer's to find; the cursor must stay on screen.
#include <string>

#include "fuzzFile.h"
#include "platform/dos/conio.h"
#include "platform/machine/textscreen.h"
#include "platform/support/sjis.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t left;
  uint8_t byte() {
    if (!left) return 0;
    --left;
    return *p++;
  }
  int number() {  //mostly near the screen, sometimes far off it
    uint8_t b = byte();
    if (b & 0x80) return int(int8_t(byte())) * 1000 + int(b & 0x7F);
    return int(b) - 20;
  }
  std::string text() {
    size_t n = byte() % 200;
    if (n > left) n = left;
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    for (char& c : s)
      if (c == '\0') c = ' ';  //the console takes C strings
    return s;
  }
};

void checkCursor() {
  FUZZ_CHECK(textCursorColumn() >= 1 && textCursorColumn() <= textColumns);
  FUZZ_CHECK(textCursorRow() >= 1 && textCursorRow() <= textRows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  textmode(0);
  while (in.left) {
    switch (in.byte() % 10) {
      case 0: {
        int l = in.number(), t = in.number(), r = in.number(), b = in.number();
        window(l, t, r, b);
        break;
      }
      case 1: {
        int x = in.number(), y = in.number();
        gotoxy(x, y);
        break;
      }
      case 2: textattr(in.byte() | in.byte() << 8); break;
      case 3: cputs(in.text().c_str()); break;  //raw bytes, read as UTF-8
      case 4: {
        std::string s = cp932ToUtf8(in.text());  //the bytes as Shift-JIS text
        cputs(s.c_str());
        break;
      }
      case 5: {
        std::string s = in.text();
        cprintf("%s", s.c_str());
        break;
      }
      case 6: {
        std::string s = cp932ToUtf8(in.text());
        int n = in.number();
        cprintf("%*d%s|%-*s", n % 300, n, s.c_str(), in.byte(), s.c_str());
        break;
      }
      case 7: clreol(); break;
      case 8: clrscr(); break;
      case 9: utf8ToCp932(in.text()); break;
    }
    checkCursor();
  }
  for (int row = 1; row <= textRows; ++row) textRowUtf8(row);
  for (int row = 0; row < textRows; ++row)
    for (int col = 0; col < textColumns; ++col) {
      int start = textPairStart(row, col);
      FUZZ_CHECK(start == -1 || start == col || start == col - 1);
    }
  return 0;
}
