// The instrument's own commands. Each runs on the editor's flow through what the keys use: a
// value is checked and limited first, stored with one atomic store, then redrawn as the
// equivalent key redraws it. A command that fails has changed nothing.
#include "remote/scpiCommands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/shell.h"
#include "display/entryGrid.h"
#include "display/waveform.h"
#include "output/sequencer.h"
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "pattern/timingSummary.h"
#include "platform/control/clientFiles.h"
#include "platform/control/keyscript.h"
#include "platform/dos/textfile.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/timing.h"
#include "remote/scpiCommon.h"
#include "remote/scpiErrors.h"
#include "remote/scpiRuns.h"
#include "remote/scpiStatus.h"
#include "remote/scpiTimeline.h"
#include "remote/tableTransfer.h"

namespace {

constexpr int entryValueMin = -heldMax;       // a REPT mark over the length 9999
constexpr int entryValueMax = heldMax + 1;    // a length of 9999

std::string decimal(long long v) { return std::to_string(v); }

// the data file's encoding: entry 0 the start delay as held, entries 1..139 held + 1
int16_t heldOf(int entry, long long value) { return int16_t(entry == 0 ? value : value - 1); }
long long valueOf(int entry, int16_t held) { return entry == 0 ? held : held + 1; }

bool valueFits(int entry, long long value) {
  if (entry == 0) return value >= 0 && value <= heldMax;
  return value >= entryValueMin && value <= entryValueMax;
}

// what MINimum, MAXimum and DEFault stand for: the start delay 0..9998 (0), a length 1..9999 (1)
ScpiWholeRange lengthRange(int entry) {
  return entry == 0 ? ScpiWholeRange{0, heldMax, 0} : ScpiWholeRange{1, heldMax + 1, 1};
}

// an entry's value: a number in the encoding (a mark written as 0/-k), or one of the range's words
int entryValue(int entry, const ScpiParam& p, long long& value) {
  if (scpiRangeWord(p)) return scpiWhole(p, lengthRange(entry), value);
  if (!valueFits(entry, p.number)) return scpiOutOfRange;
  value = p.number;
  return 0;
}

// the tick period in seconds: the 8253's when it runs, else the one achieved at /T; false in software-loop mode
bool tickSeconds(double& seconds) {
  if (!timerMode) return false;
  TimerFigures f = timerFigures();
  if (f.running && f.periodDen != 0) seconds = double(f.periodNum) / double(f.periodDen);
  else seconds = double(timerPeriodMs) / 1000.0;
  return seconds > 0;
}

// a phase's length in ticks of the table: entry 0 its delay, a mark the length it is written over
long long lengthOf(int entry, int16_t held) { return entry == 0 ? held : held < 0 ? -held : held + 1; }
int16_t heldOfLength(int entry, long long length, int16_t was) {
  return int16_t(entry == 0 ? length : was < 0 ? -length : length - 1);
}

constexpr double noTimeLimit = 1e300;

// the tick period for a command that needs one; in software-loop mode the conflict, with detail
int periodFor(ScpiCall& c, double& period, const char* detail) {
  if (tickSeconds(period)) return 0;
  c.detail = detail;
  return scpiSettingsConflict;
}

// CHannel<n>: 0 for ch1, 1 for ch2, -1 for any other suffix
int channelOf(const ScpiCall& c) { return c.suffix[0] >= 1 && c.suffix[0] <= channelCount ? c.suffix[0] - 1 : -1; }

// CHannel<n>:ENTRy and :TIME's cell: the suffix's channel and the entry the first parameter names
int cellOf(const ScpiCall& c, int& channel, int& entry) {
  channel = channelOf(c);
  if (channel < 0) return scpiSuffixOutOfRange;
  long long e = c.command.params[0].number;
  if (e < 0 || e >= entryCount) return scpiOutOfRange;
  entry = int(e);
  return 0;
}

// ---- the table

int setMultiplier(ScpiCall& c) {
  long long m = 0;
  if (int error = scpiWhole(c.command.params[0], {1, heldMax + 1, 1}, m)) return error;
  clockMultiplier.store(int16_t(m - 1));
  refreshViews(1);   // as [ and ] redraw it
  return 0;
}

int queryMultiplier(ScpiCall& c) {
  c.answer = decimal(clockMultiplier.load() + 1);
  return 0;
}

int setEntry(ScpiCall& c) {
  int channel = 0, entry = 0;
  if (int error = cellOf(c, channel, entry)) return error;
  long long value = 0;
  if (int error = entryValue(entry, c.command.params[1], value)) return error;
  PatternTable[entry][channel].store(heldOf(entry, value));
  drawCell(int16_t(channel * entryCount + entry), 1);   // as ROLL UP redraws its cell
  refreshViews(0);
  return 0;
}

int queryEntry(ScpiCall& c) {
  int channel = 0, entry = 0;
  if (int error = cellOf(c, channel, entry)) return error;
  c.answer = decimal(valueOf(entry, PatternTable[entry][channel].load()));
  return 0;
}

int setData(ScpiCall& c) {
  int channel = channelOf(c);
  if (channel < 0) return scpiSuffixOutOfRange;
  const auto& values = c.command.params;
  if (values.size() > size_t(entryCount)) return scpiParamNotAllowed;
  long long taken[entryCount];
  for (size_t e = 0; e < values.size(); ++e)   // every value first: one bad one refuses them all
    if (int error = entryValue(int(e), values[e], taken[e])) {
      c.detail = "entry " + decimal(long(e));
      return error;
    }
  for (size_t e = 0; e < values.size(); ++e) PatternTable[e][channel].store(heldOf(int(e), taken[e]));
  for (size_t e = 0; e < values.size(); ++e) drawCell(int16_t(channel * entryCount + int(e)), 1);
  refreshViews(0);   // one redraw of the traces for all of them
  return 0;
}

int queryData(ScpiCall& c) {
  int channel = channelOf(c);
  if (channel < 0) return scpiSuffixOutOfRange;
  c.answer.reserve(entryCount * 6);
  for (int e = 0; e < entryCount; ++e) {
    if (e) c.answer += ',';
    c.answer += decimal(valueOf(e, PatternTable[e][channel].load()));
  }
  return 0;
}

// CHannel<n>:TIME's cell and the tick period it counts in
int timeCellOf(ScpiCall& c, int& channel, int& entry, double& period) {
  if (int error = cellOf(c, channel, entry)) return error;
  return periodFor(c, period, "no time in software-loop mode");
}

// CHannel<n>:TIME <e>,<t>: the length nearest t / (multiplier x period), a REPT mark kept
int setTime(ScpiCall& c) {
  int channel = 0, entry = 0;
  double period = 0;
  if (int error = timeCellOf(c, channel, entry, period)) return error;
  double unit = period * double(clockMultiplier.load() + 1);
  ScpiWholeRange lengths = lengthRange(entry);
  double seconds = 0;
  int error = scpiSeconds(c.command.params[1], {double(lengths.min) * unit, double(lengths.max) * unit, double(lengths.def) * unit}, seconds);
  if (error == scpiOutOfRange) {   // the whole number nearest decides, not the seconds
    if (!scpiRangeWord(c.command.params[1])) error = scpiSeconds(c.command.params[1], {-noTimeLimit, noTimeLimit, 0}, seconds);
  }
  if (error) return error;
  double ticks = std::round(seconds / unit);
  if (!(ticks >= double(lengths.min) && ticks <= double(lengths.max))) {
    c.detail = entry == 0 ? "0 to 9998 times the multiplier and period" : "1 to 9999 times the multiplier and period";
    return scpiOutOfRange;
  }
  int16_t was = PatternTable[entry][channel].load();
  PatternTable[entry][channel].store(heldOfLength(entry, (long long)ticks, was));
  drawCell(int16_t(channel * entryCount + entry), 1);
  refreshViews(0);
  return 0;
}

int queryTime(ScpiCall& c) {
  int channel = 0, entry = 0;
  double period = 0;
  if (int error = timeCellOf(c, channel, entry, period)) return error;
  long long ticks = lengthOf(entry, PatternTable[entry][channel].load()) * (clockMultiplier.load() + 1);
  c.answer = scpiSecondsText(double(ticks) * period);
  return 0;
}

int queryPeriod(ScpiCall& c) {
  double period = 0;
  if (int error = periodFor(c, period, "no timer in software-loop mode")) return error;
  c.answer = scpiSecondsText(period);
  return 0;
}

int restartCycle(ScpiCall&) {   // as RETURN restarts it
  sequencerTick(1);
  return 0;
}

// KEY <name>: one press through the keyboard, as the key script types it
int pressKey(ScpiCall& c) {
  ScriptWord w{ScriptAction::key, 0, 0, 0, {}, 0};
  if (!keyWord(c.command.params[0].text, w)) {
    c.detail = "no key " + c.command.params[0].text.substr(0, 40);
    return scpiOutOfRange;
  }
  if (w.action == ScriptAction::special) postScriptSpecial(w.code, w.shift);
  else postScriptKey(w.code, w.shift);
  c.keyHandedOver = true;
  return 0;
}

// ---- what the screen shows

int querySummary(ScpiCall& c) {
  computeTimingSummary();   // what the status shows after the last change
  long long multiplier = clockMultiplier.load() + 1;
  long long cycleTicks = (long long)cycleLength * multiplier;
  long double cycleMs = timerMode ? (long double)cycleTicks * timerPeriodMs : 0.0L;
  char ms[48];
  std::snprintf(ms, sizeof ms, "%.10Lg", cycleMs);
  c.answer = decimal(cycleLength) + "," + decimal(cycleTicks) + "," + ms + "," + decimal(channelTotal[0]) + "," +
             decimal(channelTotal[1]);
  return 0;
}

// lost ticks come with the timer's catch-up bound; before it there are none to count
template <class F>
unsigned long long lostTicksOf(const F& f) {
  if constexpr (requires { f.lostTicks; }) return (unsigned long long)f.lostTicks;
  else return 0;
}

int queryTimer(ScpiCall& c) {
  TimerFigures f = timerFigures();
  if (!timerMode || !f.running || f.periodDen == 0) {
    c.answer = "0,0,0,0,0";
    return 0;
  }
  char text[160];
  std::snprintf(text, sizeof text, "%.6f,%llu,%llu,%llu,%.1f", 1000.0 * double(f.periodNum) / double(f.periodDen),
                (unsigned long long)f.ticks, (unsigned long long)f.lateTicks, lostTicksOf(f), f.p99Ns / 1000.0);
  c.answer = text;
  return 0;
}

int queryLines(ScpiCall& c) {
  LineLevels l = lineLevels();
  c.answer = decimal(l.printer) + "," + decimal(l.command >> 5 & 1) + "," + decimal(l.command >> 1 & 1);  // 8251: RTS bit 5, DTR bit 1
  return 0;
}

// ---- data files of the working directory

int fileError(ScpiCall& c, int code, const std::string& name, const char* reason) {
  c.detail = name + ": " + reason;
  return code;
}

// A name refused and a name not there read alike, so that a client learns nothing of files
// that are not its business (platform/clientFiles.h).
constexpr const char* noDataFile = "no ZOTREL data file of this user's by that name";
constexpr const char* notReplaced = "exists and is not replaced (only a ZOTREL data file of this user's that ZOTREL does not hold is)";

int loadFile(ScpiCall& c) {
  const std::string& name = c.command.params[0].text;
  if (!plainFileName(name)) return fileError(c, scpiFileNameError, name.substr(0, 60), "not a plain file name");
  TextFile* file = textOpenHere(name.c_str(), "rt");
  if (!file && textLastError() == ENOENT) return fileError(c, scpiFileNotFound, name, noDataFile);
  if (!file) return fileError(c, scpiMassStorageError, name, std::strerror(textLastError()));
  PatternImage image = patternImage();
  int16_t result = readPatternFile(file, image);
  int readError = textError(file) ? textLastError() : 0;
  textClose(file);
  if (result != 0) {   // nothing of it reaches the table
    const char* why = readError ? std::strerror(readError)
                      : result == 2 ? "not a ZOTREL data file"
                                    : "a number out of range";
    return fileError(c, scpiMassStorageError, name, why);
  }
  takeTableImage(image);
  return 0;
}

int storeFailure(ScpiCall& c, const std::string& name) {
  int error = textLastError();
  if (error == EPERM) return fileError(c, scpiFileNameError, name, notReplaced);
  return fileError(c, scpiMassStorageError, name, std::strerror(error));
}

int storeFile(ScpiCall& c) {
  const std::string& name = c.command.params[0].text;
  if (!plainFileName(name)) return fileError(c, scpiFileNameError, name.substr(0, 60), "not a plain file name");
  TextFile* file = textOpenHere(name.c_str(), "wt");
  if (!file || writePatternFile(file) != 0) return storeFailure(c, name);
  return 0;
}

const ScpiRow instrumentRows[] = {
    {"MULTiplier",             "r",  setMultiplier},
    {"MULTiplier?",            "",   queryMultiplier},
    {"CHannel#:ENTRy",         "nr", setEntry},
    {"CHannel#:ENTRy?",        "n",  queryEntry},
    {"CHannel#:DATA",          "r*", setData},
    {"CHannel#:DATA?",         "",   queryData},
    {"CHannel#:TIME",          "nt", setTime},
    {"CHannel#:TIME?",         "n",  queryTime},
    {"TIMer:PERiod?",          "",   queryPeriod},
    {"RESTart",                "",   restartCycle},
    {"KEY",                    "a",  pressKey},
    {"SUMMary?",               "",   querySummary},
    {"TIMer?",                 "",   queryTimer},
    {"LINes?",                 "",   queryLines},
    {"MMEMory:LOAD",           "s",  loadFile},
    {"MMEMory:STORe",          "s",  storeFile},
};

}  // namespace

void resetInstrument() {   // the table start-up has when no data file exists
  for (int e = 0; e < entryCount; ++e)
    for (int ch = 0; ch < channelCount; ++ch) PatternTable[e][ch].store(0);
  clockMultiplier.store(0);
  drawAllCells();
  refreshViews(0);
  sequencerTick(1);
}

const ScpiTable instrumentCommands = {instrumentRows, int(sizeof instrumentRows / sizeof instrumentRows[0])};

const ScpiTable* const scpiTables[] = {
    &scpiCommonTable,
    &instrumentCommands,
    &scpiRunTable,
    &scpiTimelineTable,
    &scpiStatusTable,
};
const int scpiTableCount = int(sizeof scpiTables / sizeof scpiTables[0]);
