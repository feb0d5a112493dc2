// The port log's text: a line is made in a buffer of its own and appended once.
#include "platform/hosts/lines/portLogFormat.h"

void PortLogFormat::add(const PortAccess& a, std::string& out) const {
  static const char hex[] = "0123456789abcdef";
  char line[40];
  char digits[20];
  int n = 0;
  uint64_t ns = a.ns;
  do {
    digits[n++] = char('0' + ns % 10);
    ns /= 10;
  } while (ns != 0);
  char* at = line;
  while (n > 0) *at++ = digits[--n];
  const char* word = a.out ? " out " : " in ";
  while (*word) *at++ = *word++;
  *at++ = hex[a.port >> 4];
  *at++ = hex[a.port & 0xF];
  *at++ = ' ';
  *at++ = hex[a.value >> 4];
  *at++ = hex[a.value & 0xF];
  *at++ = '\n';
  out.append(line, size_t(at - line));
}
