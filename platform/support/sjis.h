// Shift-JIS (CP932) text: the system's messages and the console's cells.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

bool        sjisLeadByte(uint8_t byte);            // first byte of a double-byte character: 81..9F, E0..FC
bool        sjisTrailByte(uint8_t byte);           // second byte: 40..FC without 7F
size_t      utf8Length(uint8_t lead);              // bytes of the UTF-8 sequence it begins; 1 for a stray byte
std::string utf8ToCp932(std::string_view utf8);    // unmappable characters become '?'
std::string cp932ToUtf8(std::string_view cp932);   // invalid bytes become U+FFFD
bool        localeWantsCp932();                    // the locale's character set is Shift-JIS/CP932
bool        eastAsianWide(char32_t c);             // two terminal columns (ambiguous ones count as one)
char32_t    firstCodePoint(std::string_view utf8); // the first character of UTF-8 text (U+FFFD if broken)
