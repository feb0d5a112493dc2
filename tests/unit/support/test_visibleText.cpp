// Outside text in messages: control characters (C0 and DEL) escaped, every other byte as it is;
// printf's %s arguments escaped that way while the format's own text and other conversions
// come out as vsnprintf makes them.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include "platform/support/visibleText.h"

namespace {

std::string visible(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out;
  int n = formatVisible(out, format, args);
  va_end(args);
  return n < 0 ? "(refused)" : out;
}

std::string plain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

TEST(VisibleText, ControlCharactersAreEscapedOtherBytesPass) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"plain.dat", "plain.dat"},
      {"a\x1b[31mred", "a\\x1b[31mred"},
      {"tab\there", "tab\\x09here"},
      {"line\nend\r", "line\\x0aend\\x0d"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1f\x20\x7e", "\\x1f ~"},
      {"\x83\x5c\x83\x7e", "\x83\x5c\x83\x7e"},   // CP932 with trail bytes 0x5C and 0x7E: as it is
      {"ソ\xc2\x9b", "ソ\xc2\x9b"},                 // UTF-8, a C1 character included: bytes >= 0x80 pass
      {"back\\slash", "back\\slash"},
  };
  for (const Case& k : cases) EXPECT_EQ(visibleText(k.in), k.out) << k.in;
}

TEST(VisibleText, PrintfEscapesStringArgumentsOnly) {
  EXPECT_EQ(visible("Data file : %s\n", "./a\x1b[2J.dat"), "Data file : ./a\\x1b[2J.dat\n");
  EXPECT_EQ(visible("Err: (%s ?)\n", "/X\a"), "Err: (/X\\x07 ?)\n");
  EXPECT_EQ(visible("[%-6s|%6s|%.2s]", "a\tb", "c", "\x01x"), "[a\\x09b|     c|\\x]");
  EXPECT_EQ(visible("%s", nullptr), "(null)");
}

TEST(VisibleText, PrintfOtherConversionsAsVsnprintf) {
  EXPECT_EQ(visible("%d %5i %-3d| %ld %lld %u %x %X %o %c %%", -12, 34, 5, -7L, 1LL << 40, 9u, 255u, 255u, 8u, 'q'),
            plain("%d %5i %-3d| %ld %lld %u %x %X %o %c %%", -12, 34, 5, -7L, 1LL << 40, 9u, 255u, 255u, 8u, 'q'));
  EXPECT_EQ(visible("%7.4Lf mS %g %e", 10.0L, 0.5, 1e10), plain("%7.4Lf mS %g %e", 10.0L, 0.5, 1e10));
  EXPECT_EQ(visible("%*d|%.*f|%-*s|", 5, 42, 2, 3.14159, 4, "ab"), plain("%*d|%.*f|%-*s|", 5, 42, 2, 3.14159, 4, "ab"));
  EXPECT_EQ(visible("%zu %hhd", size_t(7), 300), plain("%zu %hhd", size_t(7), 300));
  EXPECT_EQ(visible("cut %"), "(refused)");
}

}  // namespace
