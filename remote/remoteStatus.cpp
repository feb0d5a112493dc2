// The status registers of one client over what the instrument shows.
#include "remote/remoteStatus.h"

#include <cstring>

#include "app/shell.h"
#include "platform/machine/lines.h"
#include "platform/machine/timing.h"

namespace {

// Indexed by the same i as the rises, falls and now arrays of RunConditions, so the order here
// must follow theirs.
constexpr uint16_t runBits[runConditionCount] = {operArmed, operRunning, operOutputOff};

// Only sets bits: an event stays latched, whatever the condition does next, until other code
// zeroes the register.
void edge(StatusRegister& r, uint16_t bit, bool rose, bool fell) {
  if (rose && (r.positive & bit)) r.event |= bit;
  if (fell && (r.negative & bit)) r.event |= bit;
}

bool failing(LineSink* sink) { return sink->failures() || sink->stopped() || std::strcmp(sink->state(), "ok") != 0; }

// "ZOTREL_VCD run.vcd": a recording's variable
bool recording(const char* name) { return std::strncmp(name, "ZOTREL_VCD", 10) == 0 || std::strncmp(name, "ZOTREL_PORTLOG", 14) == 0; }

}  // namespace

InstrumentStatus instrumentStatus() {
  InstrumentStatus s{};
  s.run = runConditions();
  TimerFigures t = timerFigures();
  s.lostTicks = t.lostTicks;
  s.timerFault = timerMode && !t.running;
  for (int i = 0; i < lineSinkCount(); ++i) {
    LineSink* sink = lineSink(i);
    if (!sink || !failing(sink)) continue;
    (recording(sink->name()) ? s.recordingFault : s.outputFault) = true;
  }
  s.lineFault = s.recordingFault || s.outputFault;
  return s;
}

// Copying the present counts leaves the first takeEdges no difference to find; a fault already
// present gives no rise either.
void startStatus(StatusState& s, const InstrumentStatus& now) {
  s.runSeen = now.run;
  s.lostSeen = s.lostAtRead = now.lostTicks;
  s.faultSeen = now.lineFault;
}

void takeEdges(StatusState& s, const InstrumentStatus& now) {
  // Counts are compared, not levels, so a rise and a fall between two looks both register; rises
  // going from 3 to 5 still set one event bit.
  for (int i = 0; i < runConditionCount; ++i)
    edge(s.operation, runBits[i], now.run.rises[i] != s.runSeen.rises[i], now.run.falls[i] != s.runSeen.falls[i]);
  s.runSeen = now.run;
  // The count has no falling edge, so the negative filter has no effect on this bit.
  edge(s.questionable, quesLostTicks, now.lostTicks > s.lostSeen, false);
  s.lostSeen = now.lostTicks;
  edge(s.questionable, quesLineFault, now.lineFault && !s.faultSeen, !now.lineFault && s.faultSeen);
  s.faultSeen = now.lineFault;
}

uint16_t operationCondition(const InstrumentStatus& now) {
  uint16_t bits = 0;
  for (int i = 0; i < runConditionCount; ++i)
    if (now.run.now[i]) bits |= runBits[i];
  return bits;
}

// Measured from lostAtRead because takeEdges moves lostSeen at every look: with lostAtRead 3 and 5
// lost now, the bit stays set until lostAtRead catches up.
uint16_t questionableCondition(const StatusState& s, const InstrumentStatus& now) {
  return uint16_t((now.lostTicks > s.lostAtRead ? quesLostTicks : 0) | (now.lineFault ? quesLineFault : 0));
}

// Pending events and the seen counts are kept; only enables and filters change.
void presetStatus(StatusState& s) {
  for (StatusRegister* r : {&s.operation, &s.questionable}) {
    r->enable = 0;
    r->positive = statusBits;
    r->negative = 0;
  }
}
