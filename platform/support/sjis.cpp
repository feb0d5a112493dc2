// Shift-JIS (CP932) text through iconv. ASCII passes through untouched, which is most text.
#include "platform/support/sjis.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <mutex>

namespace {

std::mutex converterLock;              // iconv descriptors keep state between calls
iconv_t toCp932 = (iconv_t)-1;
iconv_t toUtf8 = (iconv_t)-1;

bool asciiOnly(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

iconv_t opened(iconv_t& cd, const char* to, const char* from) {
  if (cd == (iconv_t)-1) cd = iconv_open(to, from);
  return cd;
}

// Converts in, putting `bad` in place of each piece iconv refuses; skip(in) says how long that piece is.
template <typename Skip>
std::string convert(iconv_t cd, std::string_view in, std::string_view bad, Skip skip) {
  std::string out;
  if (cd == (iconv_t)-1) {  // no converter on this system: keep ASCII, mark the rest
    for (unsigned char c : in) out += c < 0x80 ? std::string(1, (char)c) : std::string(bad);
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, dst - buffer);
    if (r != (size_t)-1) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a piece cut short at the end): one replacement, then go on after it
    size_t n = skip(std::string_view(src, left));
    if (n == 0 || n > left) n = 1;
    src += n;
    left -= n;
    out += bad;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buffer;
  size_t room = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buffer, dst - buffer);
  return out;
}

}  // namespace

bool sjisLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
bool sjisTrailByte(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }

// C0 and C1 could only begin an overlong form of ASCII, F5..FF a code point past U+10FFFF:
// like a continuation byte out of place, each is a stray byte of its own
size_t utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

std::string utf8ToCp932(std::string_view utf8) {
  if (asciiOnly(utf8)) return std::string(utf8);
  std::lock_guard<std::mutex> hold(converterLock);
  return convert(opened(toCp932, "CP932", "UTF-8"), utf8, "?", [](std::string_view rest) {
    size_t n = utf8Length((uint8_t)rest[0]);
    size_t i = 1;
    while (i < n && i < rest.size() && ((unsigned char)rest[i] & 0xC0) == 0x80) ++i;
    return i;  // a broken sequence costs only the bytes that belong to it
  });
}

std::string cp932ToUtf8(std::string_view cp932) {
  if (asciiOnly(cp932)) return std::string(cp932);
  std::lock_guard<std::mutex> hold(converterLock);
  return convert(opened(toUtf8, "UTF-8", "CP932"), cp932, "\xEF\xBF\xBD", [](std::string_view rest) {
    // a lead byte with a trail that has no character: both go; a lone byte goes alone
    return sjisLeadByte((uint8_t)rest[0]) && rest.size() >= 2 && sjisTrailByte((uint8_t)rest[1]) ? size_t(2) : size_t(1);
  });
}

bool localeWantsCp932() {
  const char* set = nl_langinfo(CODESET);
  if (!set) return false;
  static const char* const names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J",
                                      "MS_KANJI", "CSSHIFTJIS", "IBM-943", "IBM943"};
  for (const char* name : names)
    if (strcasecmp(set, name) == 0) return true;
  return false;
}

bool eastAsianWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

char32_t firstCodePoint(std::string_view utf8) {
  if (utf8.empty()) return 0;
  unsigned char c = utf8[0];
  size_t n = utf8Length(c);
  if (n == 1 || utf8.size() < n) return c < 0x80 ? c : 0xFFFD;
  char32_t cp = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | ((unsigned char)utf8[i] & 0x3F);
  return cp;
}
