// The application shell's state: command line, mode, cursor.
#pragma once
#include <cstdint>

extern int16_t     timerMode;          // 1 once /T was met
extern long double timerPeriodMs;      // requested, then achieved period
extern int16_t     dataFileGiven;
extern int16_t     cursorCell;         // 0..279: channel = /140, entry = %140
extern const char* const usageText[18];

void printUsage();
void editorLoop();
