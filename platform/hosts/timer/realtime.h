// Real-time standing for a timing thread, as far as the system allows it.
#pragma once

constexpr int timerPriority = 80;      // SCHED_FIFO priority of the timer thread

enum class RealtimeMode { fifo, timerSlack };

RealtimeMode makeThisThreadRealtime(int priority); // SCHED_FIFO, or else timer slack of 1 ns
bool         lockProcessMemory();                  // mlockall where no memory limit can bite; true if locked
const char*  realtimeModeName(RealtimeMode mode);  // "fifo", "timerslack"
