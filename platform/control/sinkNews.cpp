#include "platform/control/sinkNews.h"

#include <string>

#include "platform/control/notice.h"
#include "platform/machine/lines.h"

namespace {
constexpr int maxTold = 8;
int toldCount = 0;           // main flow: the stops and news the user was told of
bool told[maxTold];
}  // namespace

void noticeStoppedSinks() {
  int stopped = lineSinksStopped();
  if (stopped == toldCount) return;
  toldCount = stopped;
  for (int i = 0; i < maxTold; ++i) {  // the bus holds at most so many sinks
    LineSink* sink = lineSink(i);
    if (!sink) continue;
    if (std::string news = sink->news(); !news.empty()) postNotice(news);
    if (told[i] || !sink->stopped()) continue;
    told[i] = true;
    logNotice(sink->report());  // the hosts show the sink's state, failures first
  }
}

void resetSinkNews() {
  toldCount = lineSinksStopped();
  for (bool& t : told) t = false;
}
