// Why the loader refused a data file, as the reason line beside the program's own message
// names it: the line of the file, what was found there, what was wanted.
#pragma once
#include <cstdint>
#include <string>

enum LoadFaultKind : int16_t {
  loadFine,
  loadCannotOpen,     // error: the system's reason
  loadEmpty,          // no first line
  loadByteOrderMark,  // the first line begins with EF BB BF
  loadHeaderCase,     // the header's words, not in capitals
  loadNotHeader,      // text: what the first line begins with
  loadReadFailed,     // error: the system's reason
  loadNoNumber,       // text: the word where a number is wanted
  loadBelow,          // text: the number as written; low
  loadAbove,          // text: the number as written; high
  loadNumbersMissing, // count: the numbers the line held (0 or 1)
};

struct LoadFault {
  int16_t kind = loadFine;
  int     line = 0;         // the file's line, from 1; 0: no line
  int     error = 0;        // errno
  int     entry = -1;       // the table's entry the line is for, -1: the multiplier line
  int     channel = 0;      // 0 ch1, 1 ch2
  int     count = 0;
  long    low = 0, high = 0; // the range of the number, as the file writes it
  char    text[28] = {};    // what was found, cut short
};

std::string loadFaultText(const LoadFault& fault);  // "line 12: 99999 is above 9999 (ch2, entry 9)", "is a directory"
