// Placeholder until the timer thread lands.
#include "platform/hosts/timer/timerThread.h"
void installTimerThread() {}
void stopTimerThread() {}
int writeTimerStats(const char*) { return 0; }
