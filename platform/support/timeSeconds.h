// Instants of the system clock as text: seconds since 1970 with nanosecond digits, read and
// written exactly (a double holds only about 0.2 us of a present-day second).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// "1766280000.123456789", "+1766280000", "1.7662800001234567E9", optionally with the unit S:
// 0 with ns set (digits past the ninth rounded half up), 1 when it is no such number or is
// negative or past the year 2262
int parseSecondsNs(std::string_view text, uint64_t& ns);
std::string secondsNsText(uint64_t ns);     // "1766280000.123456789": every one of the nine digits
std::string signedSecondsNsText(int64_t ns); // the same with a sign for a negative value
