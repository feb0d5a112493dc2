// Outside text as messages echo it, on arbitrary bytes: no control character (C0, DEL) is
// left, every other byte stays, in order, and printf's %s gives the same text as visibleText.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "fuzzFile.h"
#include "platform/support/visibleText.h"

namespace {
std::string viaPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out;
  formatVisible(out, format, args);
  va_end(args);
  return out;
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::string out = visibleText(in);
  size_t j = 0;
  for (unsigned char c : in) {
    if (control(c)) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      FUZZ_CHECK(out.compare(j, 4, escaped) == 0);
      j += 4;
    } else {
      FUZZ_CHECK(j < out.size() && static_cast<unsigned char>(out[j]) == c);
      ++j;
    }
  }
  FUZZ_CHECK(j == out.size());
  for (unsigned char c : out) FUZZ_CHECK(!control(c));

  std::string cString = in.substr(0, in.find('\0'));  // what a C string of these bytes holds
  FUZZ_CHECK(viaPrintf("Data file : %s\n", cString.c_str()) == "Data file : " + visibleText(cString) + "\n");
  char framed[64];
  std::snprintf(framed, sizeof framed, "[%-12.8s]", visibleText(cString).c_str());
  FUZZ_CHECK(viaPrintf("[%-12.8s]", cString.c_str()) == framed);
  return 0;
}
