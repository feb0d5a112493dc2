// Shift-JIS (CP932) text: the system's messages and the console's cells.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

bool        sjisLeadByte(uint8_t byte);            // first byte of a double-byte character
std::string utf8ToCp932(std::string_view utf8);    // unmappable characters become '?'
std::string cp932ToUtf8(std::string_view cp932);   // invalid bytes become U+FFFD
bool        localeWantsCp932();                    // the locale's character set is Shift-JIS/CP932
bool        eastAsianWide(char32_t c);             // two terminal columns (ambiguous ones count as one)
char32_t    firstCodePoint(std::string_view utf8); // the first character of UTF-8 text (U+FFFD if broken)
