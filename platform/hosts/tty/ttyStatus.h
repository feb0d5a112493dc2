// The status line below the 80x25 screen, where the terminal has the rows for it: items of
// what the lines, the timer and the sinks are doing, what is wrong first.
#pragma once
#include <string>
#include <vector>

enum StatusSeverity { statusNormal = 0, statusWarning = 1, statusFault = 2 };

struct StatusItem {                  // one part of the status line
  StatusSeverity severity;           // faults, then warnings, then the rest; in order of adding within each
  std::string    text;               // ASCII
};
using StatusItems = std::vector<StatusItem>;

void        addNoticeItems(StatusItems& items);                // the latest notice (a failed hard copy, a stopped recording) as a fault
void        addLevelItems(StatusItems& items);                 // D0..D7, RTS, DTR now
void        addRunItems(StatusItems& items);                   // the run state (armed, running n of N, idle), once runs are in use
void        addTimerItems(StatusItems& items);                 // period and ticks; late ticks as a warning
void        addLoopItems(StatusItems& items);                  // the software loop's ticks per second
void        addSinkItems(StatusItems& items);                  // every sink; a failing one as a fault
void        addRemoteItems(StatusItems& items);                // remote clients connected, when listening
std::string joinStatusItems(StatusItems items, int columns);   // worst first, " | " between, at most columns
std::string ttyStatusText(int columns);                        // every item above in a line of columns
