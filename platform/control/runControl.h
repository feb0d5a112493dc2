// Runs: a gate over the ticks in front of the sequencer, counted bursts, triggers.
// Untouched, ZOTREL plays as it always has: RUNNING, endless, output on, every tick through.
// The idle levels are the ones shutdown writes: printer data 0x00, 8251 command 0x27.
#pragma once
#include <cstdint>

enum class RunState { idle, armed, running };
enum class TriggerSource { immediate, bus, dcd, cts, dsr, ri, gpio, timer, time, lan };
enum class TriggerSlope { positive, negative, either };

constexpr int     edgeRise = 1;                 // bits of what an input line did
constexpr int     edgeFall = 2;
constexpr int32_t burstEndless = 0;             // BURSt:COUNt INFinity
constexpr uint8_t idlePrinter = 0x00;           // all eight printer data lines low
constexpr uint8_t idleCommand = 0x27;           // 8251: TxEN, RxE, DTR and RTS asserted

constexpr uint64_t largestDelayNs = 1000000000000ULL;   // TRIGger:DELay and TRIGger:TIMer: at most 1000 s

enum RunResult { runOk = 0, runNoSerial = 1, runNoTrigLine = 2, runNotBus = 3, runBadCount = 4, runBadTime = 5,
                 runNotArmed = 6, runNoLan = 7 };

struct RunFigures {
  RunState      state;
  bool          outputOn;
  int32_t       burstCount;         // cycles per run as played, burstEndless = endless (BURSt:STATe OFF too)
  TriggerSource source;
  TriggerSlope  slope;
  bool          continuous;         // INITiate:CONTinuous
  uint64_t      cycles;             // cycles of this run (the one playing, or the last one)
  uint64_t      runsCompleted;      // runs that played all their cycles
  uint64_t      triggersSeen;       // triggers of the chosen source and slope
  uint64_t      triggersIgnored;    // of those, the ones that started no run (one was playing)
  uint64_t      triggeredRuns;      // runs started by a trigger
  uint64_t      lastStartNs;        // trigger to the first line change, latest triggered run
  uint64_t      maxStartNs;         // the longest of those
  bool          used;               // some run control was asked for: the hosts show the state
  int32_t       countSet;           // BURSt:COUNt as set, whatever BURSt:STATe
  bool          burstOn;            // BURSt:STATe: the count applies
  uint64_t      delayNs;            // TRIGger:DELay: a run starts this long after its trigger
  uint64_t      timerNs;            // TRIGger:TIMer: the source TIMer starts a run this often
  uint64_t      timeNs;             // TRIGger:TIME: the source TIME starts its run when the timeline reads this (0: not set)
  uint64_t      timelineStartNs;    // the timeline's instant the latest run started from it was asked for (TIME, LAN)
};

// What a status register watches: each condition now, and how often it rose and fell so far,
// so that a reader that looks now and then misses no edge between two looks.
enum RunCondition { runArmed = 0, runPlaying = 1, runOutputOff = 2, runConditionCount = 3 };
struct RunConditions {
  bool     now[runConditionCount];     // ARMED; RUNNING with the output on; the output off
  uint64_t rises[runConditionCount];
  uint64_t falls[runConditionCount];
};

RunFigures  runFigures();
RunConditions runConditions();
const char* runStateName(RunState state);             // "IDLE", "ARMED", "RUNNING"
const char* triggerSourceName(TriggerSource source);  // "IMM", "BUS", "DCD", "CTS", "DSR", "RI", "GPIO", "TIM", "TIME", "LAN"
const char* triggerSlopeName(TriggerSlope slope);     // "POS", "NEG", "EITH"
int         runStatusText(char* text, int size);      // "armed", "running 2 of 3", "idle", "output off"; "" when unused

int  setOutputState(bool on);              // OUTPut: off = idle levels at once; on = the cycle from its beginning
int  setBurstCount(int64_t count);         // 1..2147483647 cycles a run; runBadCount otherwise
void setBurstEndless();                    // BURSt:COUNt INFinity
void setBurstState(bool on);               // BURSt:STATe: off, runs are endless whatever the count
int  setTriggerDelay(uint64_t ns);         // 0..largestDelayNs; runBadTime otherwise
int  setTriggerTimer(uint64_t ns);         // 1..largestDelayNs; runBadTime otherwise
int  setTriggerSource(TriggerSource source); // runNoSerial, runNoTrigLine when the line is not there, runNoLan without ZOTREL_LAN
void setTriggerTime(uint64_t timelineNs);  // TRIGger:TIME: an armed run of the source TIME waits for the new instant
void setTriggerSlope(TriggerSlope slope);
void initiateRun();                        // arm: idle levels until the trigger (IMMediate: at once; TIMer: now, then every TRIGger:TIMer)
void initiateRunAtStart();                 // boot: armed before the program runs; the idle levels come with its first tick
void setInitiateContinuous(bool on);       // armed again after every run; ON arms an idle run control
int  busTrigger();                         // *TRG: runNotBus unless the source is BUS, runNotArmed when it starts nothing
void resetRunSettings();                   // *RST: RUNNING, endless, output on, IMMediate, POSitive, not continuous; the cycle from its beginning
                                           // (a run setting added to Control is set back here with the rest)

// A counted run as an operation in progress: the run armed or playing now (0 when none), and
// whether the one of that number is over: its last cycle ended with the lines at the idle
// levels, or it was aborted, or re-armed, or made endless (an endless run is no operation).
uint64_t runOperation();
bool     runOperationOver(uint64_t operation);
void abortRun();                           // IDLE, idle levels at once
void inputEdges(TriggerSource line, int edges, uint64_t monotonicNs); // a watcher: what an input line did, and when
// a trigger that names its run's instant on the timeline (platform/control/timeline.h): a LAN
// event's timestamp and the delay. runOk when the run was armed under that source and now waits
// for the instant (or starts at once, the instant past); runNotArmed when it starts nothing
int  timelineTrigger(TriggerSource source, uint64_t timelineNs);
void timelineStepped();                    // the clock was set: a start waiting for a timeline instant is mapped again
// the latest runs started from a timeline instant, oldest first: the instant, and the time from
// it (mapped onto CLOCK_MONOTONIC) to the run's first line write
struct TimelineStart {
  uint64_t instantNs;
  uint64_t toChangeNs;
};
constexpr int timelineStartsKept = 16;
int timelineStarts(TimelineStart* out, int most);    // how many were written

// boot wires the run control to the program's tick and the timer thread
void setRunTick(void (*tick)(int16_t reset));          // the sequencer: reset starts a cycle from its beginning
void setRunChannels(int (*running)());                 // how many of its channels run: 0 between ticks = a reset (RETURN)
void setRunTimer(bool (*firstTickAt)(uint64_t monotonicNs, void (*adopted)())); // false: no timer is ticking
void setRunInputs(bool serial, bool gpioTrig);         // which input lines exist
void setRunLan(bool lan);                              // ZOTREL_LAN: the source LAN can be chosen
void setRunStartNews(void (*news)(uint64_t monotonicNs)); // told each run's start instant: ahead when it is scheduled, else at
                                                       // its first tick (any flow, the timer thread's too: it must not block)
void setRunEnded(void (*ended)());                     // timer thread (or main flow), after the tick that ended a counted run
void resetRuns();                                      // tests: as at power-on

// the gate, for the board to put on the machine's tick paths (platform/machine/tickHooks.h):
// the tick's begin and end, and the filter on the printer's and the 8251's writes
struct TickHooks;
extern const TickHooks runGate;
