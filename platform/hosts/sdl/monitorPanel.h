// The figures beside the monitor's traces, as text: the top rows of the panel, each a left item
// and a right one (the remote's). Counts and times take a short form, so that at their widest
// both items of a row fit the panel whole; a row too long for it cuts its left item, never
// draws one item over the other.
#pragma once
#include <cstdint>
#include <string>

constexpr int panelRows = 4;                 // the top rows the figures take

enum class PanelMode { off, timer, loop };

struct PanelFigures {                        // what the rows show, gathered by the monitor
  std::string notice;                        // a notice (a failed hard copy): the first two rows, in red
  PanelMode   mode = PanelMode::off;
  double      periodMs = 0;                  // the timer
  uint64_t    marginUs = 0, late = 0, lost = 0, ticks = 0;
  double      ticksPerSecond = -1;           // the timer's measured rate (negative: not yet) or the loop's
  double      p99Us = 0;
  int64_t     clients = -1;                  // remote clients (negative: not listening)
  bool        locked = false;                // the remote lock is held
  int64_t     refused = -1;                  // peers ZOTREL_ALLOW kept out (negative: no list)
};

struct PanelRow {
  std::string left, right;                   // ASCII; right is right-aligned
  uint32_t    leftRgb = 0, rightRgb = 0;
};

void        panelTopRows(const PanelFigures& figures, int columns, PanelRow (&rows)[panelRows]);  // columns: the panel's width
std::string panelRowText(const PanelRow& row, int columns);   // the row as it shows in columns: right item whole, left cut to leave a blank between
std::string shortCount(uint64_t n);          // 0..99999 as they are, then 123k, 12.3M, .. 18.4E: at most 5 characters
std::string shortMicroseconds(double us);    // 12.3 us, 123.4 ms, 12.3 s: at most 8 characters below 100000 s
