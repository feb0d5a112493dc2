// The real-time thread that raises IRQ 0 at the programmed 8253 rate.
#pragma once
#include <cstdint>
#include <string>
#include "platform/hosts/timer/timerOptions.h"

void configureTimerThread(const TimerOptions& options); // boot: catch-up bound, spin margin, CPU
void installTimerThread();                // the 8253 model will start it when counter 0 is programmed
void stopTimerThread();                   // teardown: no thread outlives main's data
bool timerFirstTickAt(uint64_t monotonicNs, void (*adopted)()); // wake the thread for a tick at that instant, the grid on from it; false: not ticking
int  timerStartError();                   // why the thread could not be created (the program then exits 1); 0: it could
std::string timerStatsJson();             // the figures as JSON
int  writeTimerStats(int fd);             // them, through a descriptor kept since start-up: a regular file emptied first; 0, or an errno

const char* timerRealtimeMode();          // "fifo", "timerslack", or "" before the first run
bool        timerMemoryLocked();          // mlockall took effect
uint64_t    timerElapsedNs();             // from counter 0's start to the last wake-up
uint64_t    timerStartNs();               // CLOCK_MONOTONIC ns the thread took as its start (the grid's origin)
void        timerRestartGrid(uint64_t atNs);  // deadlines from then on at atNs (CLOCK_MONOTONIC) + k*period, k = 1, 2, ... (a trigger's edge)
void        timerGate(bool open);         // closed: deadlines pass and raise nothing (neither ticks nor lost); open at each start
// A descriptor the thread waits on in its sleeps (a trigger's edges), so that an edge wakes it
// directly rather than through a watcher's wake. ready runs on the timer thread when it is
// readable; watched tells when the thread takes the watch over and when it gives it back.
struct TimerInput {
  int  (*fd)();                // the descriptor now, -1 = none
  void (*ready)(int fd);       // it is readable (it may hold nothing by then)
  void (*watched)(bool on);
};
void        timerWatchInput(const TimerInput* input);  // null = none; a running thread takes it at its next sleep
uint64_t    deadlineNs(uint64_t startNs, uint64_t k, uint32_t count, uint32_t clockHz); // start + k*count/clock s, exact
