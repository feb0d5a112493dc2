// A number in decimal at the end of a text, without a locale or a format string.
#pragma once
#include <cstdint>
#include <string>

inline void appendDecimal(std::string& out, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}
