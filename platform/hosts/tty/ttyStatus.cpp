// The line monitor of the terminal: the levels right now, read from the device models.
// The line is cut at 80 columns, so what failed comes first: the latest notice, then the
// sinks that lose changes, then the levels, the timer and the sinks that are well.
#include "platform/hosts/tty/ttyStatus.h"
#include <cstdio>
#include "platform/lines.h"
#include "platform/notice.h"
#include "platform/timing.h"

namespace {
bool failing(LineSink* sink) { return sink->failures() > 0 || sink->stopped(); }

void appendSink(std::string& line, LineSink* sink) {
  char text[160];
  if (sink->failures() > 0)
    std::snprintf(text, sizeof text, "%s %s, %llu lost", sink->name(), sink->state(),
                  static_cast<unsigned long long>(sink->failures()));
  else
    std::snprintf(text, sizeof text, "%s %s", sink->name(), sink->state());
  line += text;
}
}  // namespace

std::string ttyStatusText() {
  std::string line;
  std::string notice = latestNotice();
  for (char& c : notice)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';  // ASCII only
  if (!notice.empty()) line += " " + notice + "  |";
  for (int i = 0; i < lineSinkCount(); ++i)
    if (LineSink* sink = lineSink(i); sink && failing(sink) && line.find(sink->name()) == std::string::npos) {
      line += " ";
      appendSink(line, sink);
      line += "  |";
    }
  LineLevels levels = lineLevels();
  char data[9];
  for (int bit = 0; bit < 8; ++bit) data[bit] = levels.printer >> bit & 1 ? '1' : '0';   // D0 first
  data[8] = 0;
  char text[160];
  std::snprintf(text, sizeof text, " D0-7 %s  RTS %d  DTR %d", data, levels.command >> 5 & 1,
                levels.command >> 1 & 1);   //RTS bit 5, DTR bit 1
  line += text;
  TimerFigures timer = timerFigures();
  if (timer.running && timer.periodDen > 0) {
    double periodMs = 1000.0 * double(timer.periodNum) / double(timer.periodDen);
    std::snprintf(text, sizeof text, "  | timer %.4f ms  %llu ticks  %llu late", periodMs,
                  static_cast<unsigned long long>(timer.ticks), static_cast<unsigned long long>(timer.lateTicks));
    line += text;
  }
  for (int i = 0; i < lineSinkCount() && line.size() < 80; ++i)
    if (LineSink* sink = lineSink(i); sink && !failing(sink)) {
      line += "  | ";
      appendSink(line, sink);
    }
  if (line.size() > 80) line.resize(80);
  return line;
}
