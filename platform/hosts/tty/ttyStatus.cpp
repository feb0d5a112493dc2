// The line monitor of the terminal: the levels right now, read from the device models, and
// what the timer and the sinks report. A failing device must show however narrow the line.
#include "platform/hosts/tty/ttyStatus.h"
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include "platform/control/lanEvents.h"
#include "platform/control/loopRate.h"
#include "platform/control/notice.h"
#include "platform/control/panelLock.h"
#include "platform/control/remote.h"
#include "platform/control/runControl.h"
#include "platform/machine/lines.h"
#include "platform/machine/timing.h"

namespace {
constexpr const char* separator = " | ";

void add(StatusItems& items, StatusSeverity severity, const char* text, const char* compact = "") {
  items.push_back({severity, text, compact});
}

// "ZOTREL_VCD /a/b/out.vcd" -> "VCD": the variable that named the sink, without its prefix
std::string sinkShortName(const char* name) {
  std::string word(name, std::strcspn(name, " "));
  return word.rfind("ZOTREL_", 0) == 0 ? word.substr(7) : word;
}

size_t joinedLength(const StatusItems& items) {
  size_t length = 0;
  for (const StatusItem& item : items) length += (length ? std::strlen(separator) : 0) + item.text.size();
  return length;
}
}  // namespace

void addNoticeItems(StatusItems& items) {
  std::string notice = latestNotice();
  if (notice.empty()) return;
  for (char& c : notice)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';  //ASCII only
  add(items, statusFault, notice.c_str());
}

void addLevelItems(StatusItems& items) {
  LineLevels levels = lineLevels();
  char data[9];
  for (int bit = 0; bit < 8; ++bit) data[bit] = levels.data(bit) ? '1' : '0';   // D0 first
  data[8] = 0;
  char text[64];
  std::snprintf(text, sizeof text, "D0-7 %s  RTS %d  DTR %d", data, int(levels.rts()), int(levels.dtr()));
  char compact[32];
  std::snprintf(compact, sizeof compact, "D %s RTS%d DTR%d", data, int(levels.rts()), int(levels.dtr()));
  add(items, statusNormal, text, compact);
}

void addRunItems(StatusItems& items) {
  char text[48];
  if (runStatusText(text, sizeof text) > 0) add(items, statusNormal, text);  //once runs are in use
  char lan[96];
  if (lanStatusText(lan, sizeof lan) > 0) add(items, statusNormal, lan);      //once a LAN event came
}

void addTimerItems(StatusItems& items) {
  TimerFigures timer = timerFigures();
  if (!timer.running || timer.periodDen == 0) return;
  char text[96], compact[32];
  double periodMs = 1000.0 * double(timer.periodNum) / double(timer.periodDen);
  //the margin is the wait on the clock before each deadline
  std::snprintf(text, sizeof text, "timer %.4f ms  %" PRIu64 " ticks  spin %" PRIu64 " us", periodMs, timer.ticks,
                timer.marginNs / 1000);
  std::snprintf(compact, sizeof compact, "T %.4fms", periodMs);
  add(items, statusNormal, text, compact);
  if (timer.lateTicks != 0) {
    std::snprintf(text, sizeof text, "%" PRIu64 " late", timer.lateTicks);
    add(items, statusWarning, text);
  }
  if (timer.lostTicks != 0) {
    std::snprintf(text, sizeof text, "%" PRIu64 " lost ticks", timer.lostTicks);
    std::snprintf(compact, sizeof compact, "%" PRIu64 " lost", timer.lostTicks);
    add(items, statusWarning, text, compact);
  }
}

void addLatenessItems(StatusItems& items) {
  TimerFigures timer = timerFigures();
  if (!timer.running || timer.periodDen == 0) return;
  char text[64], compact[32];
  //lateness runs from the deadline to the tick's port write
  std::snprintf(text, sizeof text, "p99 %.1f us to port write", timer.p99Ns / 1000.0);
  std::snprintf(compact, sizeof compact, "p99 %.1fus", timer.p99Ns / 1000.0);
  add(items, statusNormal, text, compact);
}

void addLoopItems(StatusItems& items) {
  LoopFigures loop = loopFigures();
  if (!loop.running) return;
  char text[64], compact[32];
  std::snprintf(text, sizeof text, "loop %.0f ticks/s  %" PRIu64 " ticks", loop.ticksPerSecond, loop.ticks);
  std::snprintf(compact, sizeof compact, "loop %.0f/s", loop.ticksPerSecond);
  add(items, statusNormal, text, compact);
}

void addSinkItems(StatusItems& items) {
  for (int i = 0; i < lineSinkCount(); ++i) {
    LineSink* sink = lineSink(i);
    if (!sink) continue;
    char text[160], compact[96];
    uint64_t lost = sink->failures();
    bool ok = lost == 0 && std::strcmp(sink->state(), "ok") == 0;
    std::string shortName = sinkShortName(sink->name());
    if (lost) {
      std::snprintf(text, sizeof text, "%s %s, %" PRIu64 " lost", sink->name(), sink->state(), lost);
      std::snprintf(compact, sizeof compact, "%s %s, %" PRIu64 " lost", shortName.c_str(), sink->state(), lost);
    } else {
      std::snprintf(text, sizeof text, "%s %s", sink->name(), sink->state());
      std::snprintf(compact, sizeof compact, "%s %s", shortName.c_str(), sink->state());
    }
    add(items, ok ? statusNormal : statusFault, text, compact);
  }
}

void addRemoteItems(StatusItems& items) {
  int clients = remoteClientCount();
  if (clients < 0) return;
  char text[64];
  int n = std::snprintf(text, sizeof text, "scpi %d client%s", clients, clients == 1 ? "" : "s");
  if (int64_t refused = remoteRefusedPeers(); refused >= 0)   // ZOTREL_ALLOW is set: how many it kept out
    std::snprintf(text + n, sizeof text - size_t(n), ", %" PRId64 " refused", refused);
  add(items, statusNormal, text);   // as short as it gets
  if (panelLocked()) add(items, statusWarning, "remote lock");   // the keys that change the table do nothing
}

// The compact forms from the last item on while not all fit; then whole items while they fit;
// a warning or fault that does not fit is cut rather than left out.
std::string joinStatusItems(StatusItems items, int columns) {
  std::stable_sort(items.begin(), items.end(),
                   [](const StatusItem& a, const StatusItem& b) { return a.severity > b.severity; });
  size_t room = columns > 0 ? size_t(columns) : 0;
  for (size_t i = items.size(); i-- > 0 && joinedLength(items) > room;)
    if (!items[i].compact.empty()) items[i].text = items[i].compact;
  std::string line;
  for (const StatusItem& item : items) {
    std::string piece = line.empty() ? item.text : separator + item.text;
    if (line.size() + piece.size() <= room) {
      line += piece;
      continue;
    }
    if (item.severity != statusNormal || line.empty()) line += piece.substr(0, room - line.size());
    break;
  }
  return line;
}

// the most useful first: at 80 columns the period and lost ticks, the run, the recordings and
// the faults show, the levels after them
const StatusSource statusSources[] = {
    addNoticeItems, addTimerItems, addLoopItems, addRunItems, addSinkItems, addRemoteItems, addLevelItems,
    addLatenessItems,
};
const int statusSourceCount = int(sizeof statusSources / sizeof statusSources[0]);

std::string ttyStatusText(int columns) {
  StatusItems items;
  for (StatusSource source : statusSources) source(items);
  return joinStatusItems(std::move(items), columns);
}
