// The status line below the 80x25 screen, where the terminal has the rows for it: items of
// what the lines, the timer and the sinks are doing, what is wrong first, then in the order of
// statusSources (the most useful first). Each item may have a compact form: a line that
// does not hold every item whole takes the compact forms, from the last item on, until it does.
#pragma once
#include <string>
#include <vector>

enum StatusSeverity { statusNormal = 0, statusWarning = 1, statusFault = 2 };

struct StatusItem {                  // one part of the status line
  StatusSeverity severity;           // faults, then warnings, then the rest; in order of adding within each
  std::string    text;               // ASCII
  std::string    compact = {};       // a shorter form for a narrow line ("" : text is as short as it gets)
};
using StatusItems = std::vector<StatusItem>;

void        addNoticeItems(StatusItems& items);                // the latest notice (a failed hard copy, a stopped recording) as a fault
void        addLevelItems(StatusItems& items);                 // D0..D7, RTS, DTR now
void        addRunItems(StatusItems& items);                   // the run state (armed, running n of N, idle), once runs are in use
void        addTimerItems(StatusItems& items);                 // period and ticks; late and lost ticks as warnings
void        addLatenessItems(StatusItems& items);              // the timer's p99 lateness to the port write
void        addLoopItems(StatusItems& items);                  // the software loop's ticks per second
void        addSinkItems(StatusItems& items);                  // every sink; a failing one as a fault
void        addRemoteItems(StatusItems& items);                // remote clients connected, when listening
std::string joinStatusItems(StatusItems items, int columns);   // worst first, " | " between, at most columns

using StatusSource = void (*)(StatusItems& items);
extern const StatusSource statusSources[];   // the status line's items in their order: add a source here
extern const int statusSourceCount;
std::string ttyStatusText(int columns);                        // every source's items in a line of columns
