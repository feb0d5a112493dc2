// Standard output as the program's puts and printf see it: UTF-8 text, or CP932 bytes
// when the locale's character set is Shift-JIS.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/support/sjis.h"
#include "platform/support/visibleText.h"

namespace {
int outputFailure = 0;  // errno of the first write to standard output that failed

int failed(int result) {
  if (result == EOF && outputFailure == 0) outputFailure = errno ? errno : EIO;
  return result;
}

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
  if (failed(writeOut(line.data(), line.size())) == EOF) return EOF;
  return failed(std::fflush(stdout) == 0 ? 1 : EOF);
}

// The format is the program's own text; what %s brings in (a file name, an argument) is in
// the locale's character set already and goes out byte for byte, but for its control
// characters, which are shown escaped.
int printf(const char* format, ...) {
  std::string own = localeWantsCp932() ? utf8ToCp932(format) : std::string(format);
  va_list args;
  va_start(args, format);
  std::string text;
  int length = formatVisible(text, own.c_str(), args);  //with its control characters escaped
  va_end(args);
  if (length < 0) return length;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) return failed(EOF);
  return length;
}

// As the tools of the system close it: what was written must have gone out, and the close
// itself must succeed (a full disk, a device that refuses). The reason goes to standard error.
int closeOutput() {
  errno = 0;
  int error = outputFailure;
  if (std::ferror(stdout) && error == 0) error = EIO;
  if (std::fflush(stdout) != 0 && error == 0) error = errno ? errno : EIO;
  if (std::fclose(stdout) != 0 && error == 0 && errno != EBADF) error = errno ? errno : EIO;
  if (error == 0) return 0;
  std::fprintf(stderr, "zotrel: write error: %s\n", std::strerror(error));
  return 1;
}

void explain(const char* text) {
  std::fflush(stdout);  //after the message it explains, where both go to one file
  std::fprintf(stderr, "zotrel: %s\n", visibleText(text ? text : "").c_str());
  std::fflush(stderr);
}

}  // namespace dos
