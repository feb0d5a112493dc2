// The application shell's state: command line, mode, cursor.
#pragma once
#include <cstdint>

extern int16_t     timerMode;          // 1 once /T was met
extern long double timerPeriodMs;      // requested, then achieved period
extern int16_t     dataFileGiven;
extern int16_t     cursorCell;         // 0..279: channel = /140, entry = %140
extern const char* const usageText[18];

extern const char* const defaultDataFile;     // "ZOTREL.DAT", in the current directory
extern const long double defaultPeriodMs;     // /T without a number: 10.0
extern const long double lowestPeriodMs;      // 0.1, the long double nearest to it
extern const long double highestPeriodMs;     // 20.0

void    printUsage();
void    editorLoop();
int16_t timerPeriodFromText(const char* text, long double* periodMs); // decimal up to what does not fit; 0 in range, 1 not
void    processArgument(const char* argument);  // help, /T, or a data file; exits on help and on errors
void    loadDefaultDataFile();                  // no data file named: ZOTREL.DAT, if there is one
void    shutDown();                             // idle levels, console back, exit code 0
