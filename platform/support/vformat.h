// printf formatting into a buffer on the stack, or on the heap when the text is longer.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <vector>

struct Formatted {
  const char* text;  // the formatted text, zero-terminated (in the buffer's small or big)
  int length;        // as vsnprintf: negative on a format error
};

struct FormatBuffer {
  char small[512];         // most texts: a line of the screen, of the data file, a message
  std::vector<char> big;   // the rest
};

inline Formatted vformat(FormatBuffer& buffer, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(buffer.small, sizeof buffer.small, format, args);
  if (n >= 0 && size_t(n) >= sizeof buffer.small) {
    buffer.big.resize(size_t(n) + 1);
    std::vsnprintf(buffer.big.data(), buffer.big.size(), format, again);
    va_end(again);
    return Formatted{buffer.big.data(), n};
  }
  va_end(again);
  return Formatted{buffer.small, n};
}
