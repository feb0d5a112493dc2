// The line monitor of the terminal: the levels right now, read from the device models.
#include "platform/hosts/tty/ttyStatus.h"
#include <cstdio>
#include "platform/lines.h"
#include "platform/runControl.h"
#include "platform/timing.h"

std::string ttyStatusText() {
  LineLevels levels = lineLevels();
  char data[9];
  for (int bit = 0; bit < 8; ++bit) data[bit] = levels.printer >> bit & 1 ? '1' : '0';   // D0 first
  data[8] = 0;
  char text[160];
  int n = std::snprintf(text, sizeof text, " D0-7 %s  RTS %d  DTR %d", data,
                        levels.command >> 5 & 1, levels.command >> 1 & 1);   //RTS bit 5, DTR bit 1
  char run[48];
  if (runStatusText(run, sizeof run) > 0 && n < int(sizeof text))  //the run state, once runs are in use
    n += std::snprintf(text + n, sizeof text - size_t(n), "  | %s", run);
  TimerFigures timer = timerFigures();
  if (timer.running && timer.periodDen > 0 && n < int(sizeof text)) {
    double periodMs = 1000.0 * double(timer.periodNum) / double(timer.periodDen);
    n += std::snprintf(text + n, sizeof text - size_t(n), "  | timer %.4f ms  %llu ticks  %llu late", periodMs,
                       static_cast<unsigned long long>(timer.ticks),
                       static_cast<unsigned long long>(timer.lateTicks));
  }
  for (int i = 0; i < lineSinkCount() && n < int(sizeof text); ++i) {
    LineSink* sink = lineSink(i);
    if (!sink) continue;
    if (sink->failures() > 0)
      n += std::snprintf(text + n, sizeof text - size_t(n), "  | %s %s, %llu lost", sink->name(), sink->state(),
                         static_cast<unsigned long long>(sink->failures()));
    else
      n += std::snprintf(text + n, sizeof text - size_t(n), "  | %s %s", sink->name(), sink->state());
  }
  std::string line(text);
  if (line.size() > 80) line.resize(80);
  return line;
}
