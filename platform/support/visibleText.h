// Outside text (file names, arguments, environment values, script words) as messages echo it:
// control characters (C0 and DEL) as \xHH, so that a name cannot send sequences to a terminal;
// every other byte as it is (UTF-8 and CP932 names stay readable).
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

std::string visibleText(std::string_view text);   // the text with C0 and DEL escaped
int         formatVisible(std::string& out, const char* format, va_list args); // vsnprintf into out, %s arguments through visibleText; -1: a format it does not take
