// Standard output as the program's puts and printf see it: UTF-8 text, or CP932 bytes
// when the locale's character set is Shift-JIS.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/sjis.h"

namespace {

int writeOut(const char* text, size_t length) {
  std::string_view utf8(text, length);
  if (localeWantsCp932()) {
    std::string bytes = utf8ToCp932(utf8);
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : EOF;
  }
  return std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size() ? 0 : EOF;
}

}  // namespace

namespace dos {

int puts(const char* text) {
  std::string line(text ? text : "");
  line += '\n';
  if (writeOut(line.data(), line.size()) == EOF) return EOF;
  return std::fflush(stdout) == 0 ? 1 : EOF;
}

int printf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return n;
  int r;
  if ((size_t)n < sizeof small) {
    r = writeOut(small, n);
  } else {
    std::vector<char> big(n + 1);
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    r = writeOut(big.data(), n);
  }
  if (r == EOF || std::fflush(stdout) != 0) return -1;
  return n;
}

}  // namespace dos
