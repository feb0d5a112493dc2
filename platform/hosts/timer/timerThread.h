// The real-time thread that raises IRQ 0 at the programmed 8253 rate.
#pragma once
#include "platform/boot/config.h"

void installTimerThread();                // the 8253 model will start it when counter 0 is programmed
void stopTimerThread();                   // teardown: no thread outlives main's data
int  writeTimerStats(const char* path);   // JSON figures; 0 ok
