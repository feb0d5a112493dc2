// Waking a thread out of a blocking call: a signal whose handler does nothing, installed
// without SA_RESTART, so clock_nanosleep, poll and a TIOCMIWAIT wait return with EINTR.
#pragma once
#include <pthread.h>

void installThreadWake();           // once, before the first wake; idempotent
void wakeThread(pthread_t thread);  // the thread's blocking call returns EINTR
int  threadWakeSignal();            // the real-time signal it takes, whose handler does nothing
