// Decimal digits straight to nanoseconds: the mantissa's digits and the exponent place the
// decimal point, and the nine digits after it are the nanoseconds.
#include "platform/support/timeSeconds.h"

#include <cctype>
#include <cstdio>

namespace {
constexpr int largestDigits = 40;   //more than any instant needs, leading zeros apart
constexpr uint64_t largestNs = 9223372036854775807ULL;  //INT64_MAX: the year 2262
}  // namespace

int parseSecondsNs(std::string_view s, uint64_t& ns) {
  while (!s.empty() && std::isblank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.size() >= 1 && (s.back() == 's' || s.back() == 'S')) {
    s.remove_suffix(1);
    while (!s.empty() && std::isblank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  }
  size_t i = 0;
  if (i < s.size() && s[i] == '+') ++i;
  std::string digits;   //without leading zeros
  int point = 0;        //digits before the decimal point
  bool any = false, fraction = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !fraction) {
      fraction = true;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    any = true;
    if (digits.empty() && c == '0') {
      if (fraction) --point;   //0.001: the point moves right over each zero
      continue;
    }
    if (int(digits.size()) >= largestDigits) return 1;
    digits += c;
    if (!fraction) ++point;
  }
  if (!any) return 1;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int exponent = 0;
    bool expDigits = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
      expDigits = true;
      if (exponent < 1000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (!expDigits) return 1;
    point += negative ? -exponent : exponent;
  }
  if (i != s.size()) return 1;
  //the value is 0.digits * 10^point; nanoseconds are its first point + 9 digits
  int whole = point + 9;
  if (whole > 19) return digits.empty() ? (ns = 0, 0) : 1;
  uint64_t value = 0;
  for (int d = 0; d < whole; ++d) {
    int digit = d < int(digits.size()) ? digits[size_t(d)] - '0' : 0;
    value = value * 10 + uint64_t(digit);
  }
  if (whole >= 0 && whole < int(digits.size()) && digits[size_t(whole)] >= '5') ++value;  //half up
  if (whole < 0) value = 0;
  if (value > largestNs) return 1;
  ns = value;
  return 0;
}

std::string secondsNsText(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%09llu", (unsigned long long)(ns / 1000000000u),
                (unsigned long long)(ns % 1000000000u));
  return text;
}

std::string signedSecondsNsText(int64_t ns) {
  if (ns >= 0) return secondsNsText(uint64_t(ns));
  return "-" + secondsNsText(uint64_t(-(ns + 1)) + 1);
}
