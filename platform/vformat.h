// printf formatting into a buffer on the stack, or on the heap when the text is longer.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <vector>

struct Formatted {
  const char* text;  // the formatted text, zero-terminated (small or big)
  int length;        // as vsnprintf: negative on a format error
};

inline Formatted vformat(char* small, size_t size, std::vector<char>& big, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, size, format, args);
  if (n >= 0 && size_t(n) >= size) {
    big.resize(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    return Formatted{big.data(), n};
  }
  va_end(again);
  return Formatted{small, n};
}
