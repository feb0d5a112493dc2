#include "platform/support/visibleText.h"

#include <cctype>
#include <cstring>
#include "platform/support/vformat.h"

namespace {
Formatted formatOne(FormatBuffer& buffer, const char* conversion, ...) {
  va_list args;
  va_start(args, conversion);
  Formatted f = vformat(buffer, conversion, args);
  va_end(args);
  return f;
}

// One conversion of format (its text from % to the conversion letter) with the next argument.
template <class T>
void appendOne(std::string& out, const std::string& conversion, T value) {
  FormatBuffer buffer;
  Formatted piece = formatOne(buffer, conversion.c_str(), value);
  if (piece.length > 0) out.append(piece.text, size_t(piece.length));
}
}  // namespace

std::string visibleText(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// printf, except that the text of every %s argument is outside text (the program prints
// arguments and file names with it) and shows its control characters escaped.
int formatVisible(std::string& out, const char* format, va_list args) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* start = p++;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    int stars[2] = {0, 0}, starCount = 0;
    auto number = [&] {  // digits, or * for an int argument
      if (*p == '*') {
        stars[starCount++] = va_arg(args, int);
        ++p;
      }
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    };
    number();
    if (*p == '.') {
      ++p;
      number();
    }
    std::string length;
    while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
    if (!*p) return -1;
    std::string conversion(start, size_t(p - start + 1));
    // the * values go into the conversion as numbers, so that each piece takes one argument
    for (int i = 0; i < starCount; ++i) conversion.replace(conversion.find('*'), 1, std::to_string(stars[i]));
    switch (*p) {
      case '%': out += '%'; break;
      case 's': {
        const char* text = va_arg(args, const char*);
        appendOne(out, conversion, visibleText(text ? text : "(null)").c_str());
        break;
      }
      case 'c': appendOne(out, conversion, va_arg(args, int)); break;
      case 'd': case 'i':
        if (length == "ll" || length == "q") appendOne(out, conversion, va_arg(args, long long));
        else if (length == "l" || length == "j" || length == "z" || length == "t") appendOne(out, conversion, va_arg(args, long));
        else appendOne(out, conversion, va_arg(args, int));
        break;
      case 'u': case 'o': case 'x': case 'X':
        if (length == "ll" || length == "q") appendOne(out, conversion, va_arg(args, unsigned long long));
        else if (length == "l" || length == "j" || length == "z" || length == "t") appendOne(out, conversion, va_arg(args, unsigned long));
        else appendOne(out, conversion, va_arg(args, unsigned));
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (length == "L") appendOne(out, conversion, va_arg(args, long double));
        else appendOne(out, conversion, va_arg(args, double));
        break;
      case 'p': appendOne(out, conversion, va_arg(args, void*)); break;
      default: return -1;  // %n and the unknown: not for outside text
    }
  }
  return int(out.size());
}
