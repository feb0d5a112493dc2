// TRIGger:TIME, SYSTem:TIME?, SYSTem:CLOCk?, TRIGger:LAN:EVENt, LAN:SEND, LAN:RUN. Instants are
// read from the parameter's own digits, to the nanosecond.
#include "remote/scpiTimeline.h"

#include <string>

#include "platform/control/lanEvents.h"
#include "platform/control/runControl.h"
#include "platform/control/timeline.h"
#include "platform/support/lanPacket.h"
#include "platform/support/timeSeconds.h"
#include "remote/scpiErrors.h"

namespace {

constexpr double largestSendDelay = 1000.0;   //LAN:SEND's delay: within 1000 s either way

int setTime(ScpiCall& c) {
  const ScpiParam& p = c.command.params[0];
  uint64_t ns = 0;
  // The digits are read as whole seconds further down, so S is the one unit allowed; 5 MS would
  // otherwise be taken as 5 s.
  if (p.type != ScpiType::number || (!p.unit.empty() && p.unit != "S")) {
    c.detail = "seconds since 1970, as 1766300000.123456789";
    return p.type == ScpiType::number ? scpiInvalidSuffix : scpiDataTypeError;
  }
  // The text is parsed, not the converted number: near 1766300000 a double moves in steps of about
  // 238 ns. 0 is refused because initiate reads it as "not set". An instant already past is
  // accepted here and refused at INITiate.
  if (parseSecondsNs(p.text, ns) != 0 || ns == 0) {
    c.detail = "seconds since 1970, up to the year 2262";
    return scpiOutOfRange;
  }
  setTriggerTime(ns);
  return 0;
}

int queryTime(ScpiCall& c) {
  c.answer = secondsNsText(runFigures().timeNs);
  return 0;
}

int queryClockNow(ScpiCall& c) {
  c.answer = secondsNsText(timelineNowNs());
  return 0;
}

int queryClockState(ScpiCall& c) {
  ClockState s = timelineClockState();
  // Three fields parted by commas: the clock's name, 1 or 0 for synchronised, and the error in
  // seconds.
  c.answer = std::string(timelineClockName(s.clock)) + "," + (s.synchronised ? "1" : "0") + "," +
             scpiSecondsText(s.errorSeconds);
  return 0;
}

// a quoted event id: 1 to 16 printable ASCII characters
int eventId(ScpiCall& c, std::string& id, bool emptyAllowed) {
  const ScpiParam& p = c.command.params[0];
  if (p.type != ScpiType::string) {
    c.detail = "an event id in double quotes, as \"LAN0\"";
    return scpiDataTypeError;
  }
  // id is written on success alone. An empty id passes just for callers that ask for it, as
  // setLanRun does.
  if ((emptyAllowed && p.text.empty()) || lanIdValid(p.text)) return id = p.text, 0;
  c.detail = "1 to 16 printable ASCII characters";
  return scpiOutOfRange;
}

// eventId insists on a quoted string, so the answers carry quotes and can be sent back as they
// are.
std::string quoted(const std::string& id) { return "\"" + id + "\""; }

int setLanEvent(ScpiCall& c) {
  std::string id;
  // No check for a LAN here: the id may be set beforehand, and it is the choice of LAN as source
  // that is refused without one.
  if (int error = eventId(c, id, false)) return error;
  setLanTriggerId(id);
  return 0;
}

int queryLanEvent(ScpiCall& c) {
  c.answer = quoted(lanTriggerId());
  return 0;
}

int noLan(ScpiCall& c) {
  c.detail = "LAN events need ZOTREL_LAN";
  return scpiSettingsConflict;
}

int sendEvent(ScpiCall& c) {
  size_t given = c.command.params.size();
  if (given == 0) return scpiMissingParam;
  // The row's "a*" asks for at least one parameter but sets no upper limit, so the limit of two is
  // kept here.
  if (given > 2) return scpiParamNotAllowed;
  std::string id;
  if (int error = eventId(c, id, false)) return error;
  double delay = 0;
  if (given == 2) {
    const ScpiParam& p = c.command.params[1];
    // Since "a*" also lets strings through, the delay's type is checked by hand; MINimum, MAXimum
    // and DEFault are accepted beside numbers.
    if (p.type != ScpiType::number && !scpiRangeWord(p)) return scpiDataTypeError;
    int error = scpiSeconds(p, {-largestSendDelay, largestSendDelay, 0}, delay);
    if (error == scpiOutOfRange) c.detail = "-1000 to 1000 s";
    if (error) return error;
  }
  // Tested after the parameters, so a malformed command reports its own error even with no LAN.
  if (!lanSenderSet()) return noLan(c);
  // Signed arithmetic, because a negative delay names an instant before now. The cast cuts towards
  // zero, so the half is added away from it: 2.6 ns becomes 3.1 and then 3, and -2.6 ns becomes
  // -3.1 and then -3.
  int64_t at = int64_t(timelineNowNs()) + int64_t(delay * 1e9 + (delay < 0 ? -0.5 : 0.5));
  // A negative instant is raised to 0; as an unsigned number it would wrap to one far in the
  // future.
  if (!sendLanEventNow(id, uint64_t(at > 0 ? at : 0))) {
    c.detail = "the message could not be sent";
    return scpiExecutionError;
  }
  return 0;
}

int setLanRun(ScpiCall& c) {
  std::string id;
  if (int error = eventId(c, id, true)) return error;
  // An empty id needs no sender, so it can be set with no LAN present.
  if (!id.empty() && !lanSenderSet()) return noLan(c);
  setLanRunId(id);
  return 0;
}

int queryLanRun(ScpiCall& c) {
  c.answer = quoted(lanRunId());
  return 0;
}

// The ids and the instant are "a" rather than "s" or "t" so that their procedures see a wrong type
// themselves and can add a detail with an example.
const ScpiRow timelineRows[] = {
    {"TRIGger:TIME",        "a",  setTime},
    {"TRIGger:TIME?",       "",   queryTime},
    {"SYSTem:TIME?",        "",   queryClockNow},
    {"SYSTem:CLOCk?",       "",   queryClockState},
    {"TRIGger:LAN:EVENt",   "a",  setLanEvent},
    {"TRIGger:LAN:EVENt?",  "",   queryLanEvent},
    {"LAN:SEND",            "a*", sendEvent},
    {"LAN:RUN",             "a",  setLanRun},
    {"LAN:RUN?",            "",   queryLanRun},
};

}  // namespace

const ScpiTable scpiTimelineTable{timelineRows, int(sizeof timelineRows / sizeof timelineRows[0])};
