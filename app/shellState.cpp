// The application shell's module-level state.
#include "app/commandKeys.h"
#include "app/shell.h"

int16_t     timerMode = 0;
long double timerPeriodMs = 0.0L;
int16_t     dataFileGiven = 0;
int16_t     cursorCell = 0;
int16_t     quitRequested = 0;
