// The run commands over the run control. A refused value changes nothing: the source is
// checked against the lines that exist before it is taken, a count against its range.
#include "remote/scpiRuns.h"

#include <cctype>
#include <cmath>
#include <string>

#include "app/shell.h"
#include "pattern/patternTable.h"
#include "pattern/timingSummary.h"
#include "platform/control/runControl.h"
#include "platform/control/timeline.h"
#include "platform/machine/timing.h"
#include "remote/remoteSession.h"
#include "remote/scpiErrors.h"

namespace {

// a word in its short form (the capitals of form) or its long form, in any case
bool wordIs(const ScpiParam& p, const char* form) {
  // A number or string never matches, even if its text spells the word.
  if (p.type != ScpiType::word) return false;
  std::string shortForm, longForm;
  for (const char* f = form; *f; ++f) {
    // The capitals of form spell the short form, and the whole of it in capitals is the long one:
    // "INFinity" gives INF and INFINITY. A client's "inf" matches, while "INFI" matches neither,
    // since no partial lengths are taken.
    if (std::isupper(static_cast<unsigned char>(*f))) shortForm += *f;
    longForm += char(std::toupper(static_cast<unsigned char>(*f)));
  }
  std::string given;
  for (char c : p.text) given += char(std::toupper(static_cast<unsigned char>(c)));
  return given == shortForm || given == longForm;
}

// ON, OFF, 1 or 0: 0 with on set, or an error
int booleanOf(ScpiCall& c, bool& on) {
  // params[0] exists: the rows that lead here ask for one parameter, and checkParams refuses a
  // missing one before the procedure runs.
  const ScpiParam& p = c.command.params[0];
  if (p.type == ScpiType::number) {
    if (!p.unit.empty()) return scpiSuffixNotAllowed;
    // 2 or 0.5 is a number of the right type but the wrong value, hence out of range and not a
    // type error.
    if (p.number != 0 && p.number != 1) return scpiOutOfRange;
    on = p.number == 1;
    return 0;
  }
  if (wordIs(p, "ON")) return on = true, 0;
  if (wordIs(p, "OFF")) return on = false, 0;
  c.detail = "ON or OFF";
  return scpiDataTypeError;
}

// a switch's setting: ON, OFF, 1 or 0 handed to set
template <typename Set>
int setSwitch(ScpiCall& c, Set set) {
  bool on = false;
  // An error returns before set is called, so a refused value leaves the switch as it was.
  if (int error = booleanOf(c, on)) return error;
  set(on);
  return 0;
}

int answerSwitch(ScpiCall& c, bool on) {
  c.answer = on ? "1" : "0";
  return 0;
}

int setOutput(ScpiCall& c) { return setSwitch(c, setOutputState); }
int queryOutput(ScpiCall& c) { return answerSwitch(c, runFigures().outputOn); }

// The largest value an int32_t holds, the type queryCount reads the count back into. The error
// text in setCount repeats the figure and has to change with it.
constexpr long long largestCount = 2147483647;

int setCount(ScpiCall& c) {
  const ScpiParam& p = c.command.params[0];
  // These two words are caught ahead of scpiWhole because endless lies outside its range of 1 to
  // largestCount.
  if (wordIs(p, "INFinity") || wordIs(p, "DEFault")) {   //endless is the default
    setBurstEndless();
    return 0;
  }
  long long n = 0;
  int error = scpiWhole(p, {1, largestCount, 1}, n);
  if (error == scpiDataTypeError) c.detail = "a count, INFinity, MINimum, MAXimum or DEFault";
  if (error == scpiOutOfRange) c.detail = "1 to 2147483647";
  if (error) return error;
  setBurstCount(n);
  return 0;
}

int queryCount(ScpiCall& c) {
  int32_t n = runFigures().countSet;
  // burstEndless is a marker held in the count's own field, so it must be tested before the number
  // is printed. INF is a form setCount accepts, so the answer can be sent back as a setting.
  c.answer = n == burstEndless ? "INF" : std::to_string(n);
  return 0;
}

int setSource(ScpiCall& c) {
  // Both forms of a name must differ from those of the other rows, as the first match wins. TIM
  // and TIMER pick the timer, while TIME picks the instant, because wordIs compares whole words.
  static const struct { const char* form; TriggerSource source; } sources[] = {
      {"IMMediate", TriggerSource::immediate}, {"BUS", TriggerSource::bus}, {"DCD", TriggerSource::dcd},
      {"CTS", TriggerSource::cts},             {"DSR", TriggerSource::dsr}, {"RI", TriggerSource::ri},
      {"GPIO", TriggerSource::gpio},           {"TIMer", TriggerSource::timer}, {"TIME", TriggerSource::time},
      {"LAN", TriggerSource::lan}};
  const ScpiParam& p = c.command.params[0];
  for (const auto& s : sources) {
    if (!wordIs(p, s.form)) continue;
    // setTriggerSource itself refuses a source whose line is absent; the cases here turn its
    // reason into a detail for the client.
    switch (setTriggerSource(s.source)) {
      case runNoSerial: c.detail = "a modem input needs ZOTREL_SERIAL"; return scpiSettingsConflict;
      case runNoTrigLine: c.detail = "no line of ZOTREL_GPIO is wired as trig"; return scpiSettingsConflict;
      case runNoLan: c.detail = "LAN events need ZOTREL_LAN"; return scpiSettingsConflict;
      default: return 0;
    }
  }
  c.detail = "IMMediate, BUS, DCD, CTS, DSR, RI, GPIO, TIMer, TIME or LAN";
  // An unknown word has the right type but no such value, so it is out of range; a number or a
  // string is a type error. setSlope draws the same line.
  return p.type == ScpiType::word ? scpiOutOfRange : scpiDataTypeError;
}

int querySource(ScpiCall& c) {
  c.answer = triggerSourceName(runFigures().source);
  return 0;
}

int setSlope(ScpiCall& c) {
  static const struct { const char* form; TriggerSlope slope; } slopes[] = {
      {"POSitive", TriggerSlope::positive}, {"NEGative", TriggerSlope::negative}, {"EITHer", TriggerSlope::either}};
  const ScpiParam& p = c.command.params[0];
  for (const auto& s : slopes)
    if (wordIs(p, s.form)) return setTriggerSlope(s.slope), 0;
  c.detail = "POSitive, NEGative or EITHer";
  return p.type == ScpiType::word ? scpiOutOfRange : scpiDataTypeError;
}

int querySlope(ScpiCall& c) {
  c.answer = triggerSlopeName(runFigures().slope);
  return 0;
}

// ---- times

uint64_t nanosecondsOf(double seconds) { return uint64_t(std::llround(seconds * 1e9)); }
// Delays and timer intervals end at largestDelayNs, 1000 s or 1e12 ns, which a double holds
// exactly, so no nanosecond is lost before the division.
std::string secondsOf(uint64_t ns) { return scpiSecondsText(double(ns) / 1e9); }

// a counted run's length in seconds plus one tick: the least TRIGger:TIMer; 0 when unknown
// (an endless run, or no timer to measure a tick by)
double leastTimerSeconds() {
  RunFigures f = runFigures();
  // Callers must read 0 as "no limit known", not as a run of no length: setTimer then falls back
  // to 1 ns, and the comparison in initiate cannot fail.
  if (f.burstCount == burstEndless || !timerMode) return 0;
  TimerFigures t = timerFigures();
  // A running timer's own period, a fraction of a second, is preferred; the nominal milliseconds
  // serve when it is stopped or the denominator is 0, which would otherwise divide by zero.
  double period = t.running && t.periodDen ? double(t.periodNum) / double(t.periodDen) : double(timerPeriodMs) / 1000.0;
  computeTimingSummary();
  // The multiplier is held one below its value, hence the + 1 inside; the last + 1 is the extra
  // tick. 10 cycles of 50 with a held multiplier of 1 make 10 * 50 * 2 + 1 = 1001 ticks, or 1.001
  // s at 1 ms. The product is formed in doubles, since a large count would overflow an int.
  double ticks = double(f.burstCount) * double(cycleLength) * double(clockMultiplier.load() + 1) + 1;
  return ticks * period;
}

// The upper bound of both the delay and the timer. Their error texts spell it out as 1000 s, so
// they must follow a change of largestDelayNs.
constexpr double largestSeconds = double(largestDelayNs) / 1e9;
constexpr double defaultTimerSeconds = 1.0;

int setDelay(ScpiCall& c) {
  double t = 0;
  // The braces hold the least, the largest and the default, so DEFault sets no delay.
  int error = scpiSeconds(c.command.params[0], {0, largestSeconds, 0}, t);
  if (error == scpiOutOfRange) c.detail = "0 to 1000 s";
  if (error) return error;
  setTriggerDelay(nanosecondsOf(t));
  return 0;
}

int queryDelay(ScpiCall& c) {
  c.answer = secondsOf(runFigures().delayNs);
  return 0;
}

int setTimer(ScpiCall& c) {
  // The lower bound is worked out afresh for each command, because it moves with the count, the
  // table and the tick.
  double least = leastTimerSeconds();
  double t = 0;
  int error = scpiSeconds(c.command.params[0], {least > 0 ? least : 1e-9, largestSeconds, defaultTimerSeconds}, t);
  if (error == scpiOutOfRange) c.detail = "at least a run's length and one tick, at most 1000 s";
  if (error) return error;
  // Rounding could turn a tiny interval into 0 ns; the stored interval is kept at 1 ns or more.
  setTriggerTimer(nanosecondsOf(t) ? nanosecondsOf(t) : 1);
  return 0;
}

int queryTimer(ScpiCall& c) {
  c.answer = secondsOf(runFigures().timerNs);
  return 0;
}

int setBurstOn(ScpiCall& c) { return setSwitch(c, setBurstState); }
int queryBurstOn(ScpiCall& c) { return answerSwitch(c, runFigures().burstOn); }

// Arms a run after testing the settings against each other. That has to happen here, since each
// was accepted on its own and may have been overtaken by a later change or by the clock.
int initiate(ScpiCall& c) {
  RunFigures f = runFigures();
  if (f.source == TriggerSource::timer) {   //runs at a fixed interval: each must end before the next
    if (f.burstCount == burstEndless) {
      c.detail = "the source TIMer needs a counted run";
      return scpiSettingsConflict;
    }
    // TRIGger:TIMer was checked when it was set, but a longer count or table since then can make
    // the run outgrow it. An interval of 1 s accepted for a short run is refused here once the run
    // takes 1.001 s.
    if (double(f.timerNs) / 1e9 < leastTimerSeconds()) {
      c.detail = "TRIGger:TIMer is shorter than a run and one tick";
      return scpiOutOfRange;
    }
  }
  // An unset instant is 0 and so also counts as gone; the next line tells the two cases apart for
  // the client.
  if (f.source == TriggerSource::time && f.timeNs <= timelineNowNs()) {   //a run at an instant gone would start early
    c.detail = f.timeNs == 0 ? "TRIGger:TIME is not set" : "TRIGger:TIME has passed";
    return scpiOutOfRange;
  }
  initiateRun();
  // Read after initiateRun, so that the session notes the operation as it stands once the run is
  // armed. A refusal above leaves the session's earlier value in place.
  c.session.operation = runOperation();   // what *OPC? and *WAI wait for, when it is counted
  return 0;
}

int setContinuous(ScpiCall& c) { return setSwitch(c, setInitiateContinuous); }
int queryContinuous(ScpiCall& c) { return answerSwitch(c, runFigures().continuous); }

// Serves both TRIGger[:IMMediate] and *TRG. A trigger that is not accepted leaves
// session.operation alone, so the client does not start waiting for a run that it did not cause.
int trigger(ScpiCall& c) {
  switch (busTrigger()) {
    case runOk: c.session.operation = runOperation(); return 0;
    case runNotBus: c.detail = "the source is not BUS"; return scpiTriggerIgnored;
    default: c.detail = "nothing is armed"; return scpiTriggerIgnored;
  }
}

int abortIt(ScpiCall&) {
  abortRun();
  return 0;
}

int queryRun(ScpiCall& c) {
  RunFigures f = runFigures();
  // Three fields parted by commas: the state's name, the cycles and the runs completed.
  c.answer = std::string(runStateName(f.state)) + "," + std::to_string(f.cycles) + "," + std::to_string(f.runsCompleted);
  return 0;
}

// Switches, counts and names are declared "a" because they take words, and numbers too in places,
// and their procedures give a fuller detail than the general type check. The times are "t", so
// their units are checked before the procedure. NCYCles is a second name for COUNt, with the same
// procedures and the same stored value.
const ScpiRow runRows[] = {
    {"OUTPut[:STATe]",          "a", setOutput},
    {"OUTPut[:STATe]?",         "",  queryOutput},
    {"BURSt:COUNt",             "a", setCount},
    {"BURSt:COUNt?",            "",  queryCount},
    {"BURSt:NCYCles",           "a", setCount},
    {"BURSt:NCYCles?",          "",  queryCount},
    {"BURSt:STATe",             "a", setBurstOn},
    {"BURSt:STATe?",            "",  queryBurstOn},
    {"TRIGger:DELay",           "t", setDelay},
    {"TRIGger:DELay?",          "",  queryDelay},
    {"TRIGger:TIMer",           "t", setTimer},
    {"TRIGger:TIMer?",          "",  queryTimer},
    {"TRIGger:SOURce",          "a", setSource},
    {"TRIGger:SOURce?",         "",  querySource},
    {"TRIGger:SLOPe",           "a", setSlope},
    {"TRIGger:SLOPe?",          "",  querySlope},
    {"TRIGger[:IMMediate]",     "",  trigger},
    {"*TRG",                    "",  trigger},
    {"INITiate:CONTinuous",     "a", setContinuous},
    {"INITiate:CONTinuous?",    "",  queryContinuous},
    {"INITiate[:IMMediate]",    "",  initiate},
    {"ABORt",                   "",  abortIt},
    {"RUN?",                    "",  queryRun},
};

}  // namespace

// The count comes from the array's size, so a new row needs no other change here.
const ScpiTable scpiRunTable{runRows, int(sizeof runRows / sizeof runRows[0])};
