// The run control. Three flows change it: the editor's (commands), the input watchers
// (edges) and the tick's (a cycle start, the end of a run). A spin flag lets one at a time
// change the state; a tick in a plain endless run passes with one relaxed load.
//
// A start may be scheduled: a trigger's delay, the timer source's next run. The run control
// stays ARMED until then, and the timer's grid is asked to start at that instant, so the run's
// first tick comes at it (in software-loop mode, the first pass at or after it).
//
// A start at an instant of the timeline (TRIGger:TIME, a LAN event) is scheduled at the
// monotonic instant the timeline maps it to, and its first tick also waits until the timeline
// reads that instant: a clock set back while it waits holds the start until the new mapping
// (timelineStepped) has moved the grid; it never comes early.
//
// Cycles are counted where the sequencer shows them: a tick's write of port 0x40 that turns
// D4 over is a cycle start. The start that would begin cycle N+1 of a counted run is the
// moment the run is over: that tick's two writes carry the idle levels instead, so no line
// shows the next cycle even for a moment.
//
// A tick's clock is lineTimeNs(): a tick the timer thread runs ahead of its deadline, its
// writes held in the line latch, stands for that deadline. A run's first change is measured
// when it reaches the lines: at such a tick's release.
#include "platform/control/runControl.h"
#include "platform/control/timeline.h"
#include <atomic>
#include <cstdio>
#include <ctime>
#include "platform/machine/devices.h"
#include "platform/machine/i8259.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"
#include "platform/support/monotonic.h"
#include "platform/support/spinFlag.h"

namespace {
constexpr uint8_t cycleBit = 0x10;    //D4 turns over at every cycle start
constexpr int64_t largestCount = 2147483647;

struct Control {
  RunState      state = RunState::running;
  bool          outputOn = true;
  TriggerSource source = TriggerSource::immediate;
  TriggerSlope  slope = TriggerSlope::positive;
  bool          continuous = false;
  bool          startPending = false;   //the next tick let through resets the sequencer first
  bool          gridPending = false;    //...and waits for the timer's grid to start at the trigger
  uint64_t      armedNs = 0;            //an edge from before the arming is no trigger for it
  uint64_t      runs = 0, seen = 0, ignored = 0, triggered = 0;
  uint64_t      maxStartNs = 0;
  bool          used = false;
  bool          idlePending = false;    //armed before the program ran: the first held tick writes the idle levels
  bool          serial = false, gpioTrig = false;
  uint64_t      generation = 1;         //a new one at every arming: the number of the run operation
  bool          conditionNow[runConditionCount] = {false, true, false};  //as at power-on: playing
  uint64_t      rises[runConditionCount] = {}, falls[runConditionCount] = {};
  int32_t       countSet = burstEndless;  //BURSt:COUNt as set; burstCount below is what runs play
  bool          burstOn = true;           //BURSt:STATe
  uint64_t      delayNs = 0;              //TRIGger:DELay
  uint64_t      timerNs = 1000000000;     //TRIGger:TIMer, 1 s until set
  bool          scheduled = false;        //armed, the run to start at startAtNs
  uint64_t      startAtNs = 0;
  bool          scheduledMeasure = false; //that start comes from a trigger: its time to the first change is taken
  uint64_t      timerOriginNs = 0;        //INITiate under the source TIMer: its runs start at origin + k * timerNs (+ delay)
  uint64_t      timerRuns = 0;            //k of the run scheduled last
  bool          lan = false;              //ZOTREL_LAN: LAN events come
  uint64_t      timeNs = 0;               //TRIGger:TIME
  bool          onTimeline = false;       //the scheduled start is an instant of the timeline: wallAtNs
  uint64_t      wallAtNs = 0;
  uint64_t      timelineStartNs = 0;      //the timeline's instant of the latest run started from one
  bool          announced = false;        //this arming's start instant was told ahead
  TimelineStart starts[timelineStartsKept] = {};  //a ring: the latest runs started from a timeline instant
  int           startsHeld = 0, startsNext = 0;
};

Control control;                                 //guarded by busy
std::atomic_flag busy = ATOMIC_FLAG_INIT;
std::atomic<bool> plain{true};                   //running, output on, nothing pending
std::atomic<int32_t> burstCount{burstEndless};
std::atomic<uint64_t> cycles{0};                 //written by the tick's flow, read by anyone
std::atomic<bool> measure{false};                //the run's first line write is still to come
std::atomic<bool> measureTimeline{false};        //...and the run started from a timeline instant: kept with it
std::atomic<uint64_t> measuredInstant{0};        //that instant
std::atomic<uint64_t> triggerNs{0};
std::atomic<uint64_t> lastStartNs{0};
std::atomic<void (*)(int16_t)> programTick{nullptr};
std::atomic<int (*)()> programChannels{nullptr};  //channels the sequencer has running
bool channelsAfterTick = false;                  //the tick's flow only: some channel ran on after the last tick
std::atomic<bool (*)(uint64_t, void (*)())> timerStart{nullptr};
std::atomic<void (*)()> runEnded{nullptr};        //told after the tick that ended a run: a waiting client looks
std::atomic<void (*)(uint64_t)> startNews{nullptr};  //LAN:RUN: each run's start instant
thread_local bool inTick = false;                //this flow is inside a tick that was let through
thread_local bool endingTick = false;            //this tick ended the run: its 8251 write is idle too
std::atomic<bool> runEnding{false};              //a run ended in the tick under way: its lines are idle once it is done
thread_local bool gridAfterTick = false;         //this tick scheduled the next run: the grid is asked for it after the tick
thread_local uint64_t gridAfterTickNs = 0;

void lock() { spinLock(busy); }
void unlock() { spinUnlock(busy); }

//under busy: the conditions a status register watches, each edge counted
void noteConditions() {
  bool now[runConditionCount] = {control.state == RunState::armed,
                                 control.state == RunState::running && control.outputOn, !control.outputOn};
  for (int i = 0; i < runConditionCount; ++i) {
    if (now[i] == control.conditionNow[i]) continue;
    ++(now[i] ? control.rises : control.falls)[i];
    control.conditionNow[i] = now[i];
  }
}

//under busy; seq_cst so that a handler starting after a main flow's awaitInterruptHandlers sees it
void refreshPlain() {
  noteConditions();
  plain.store(control.state == RunState::running && control.outputOn && !control.startPending &&
                  burstCount.load(std::memory_order_relaxed) == burstEndless,
              std::memory_order_seq_cst);
}

//the lines at the idle levels, with no tick half done in between; once it returns they show them
void writeIdle() {
  awaitInterruptHandlers();
  printerWrite(idlePrinter);
  i8251Write(idleCommand);
  awaitLinesReleased();  //a tick held ahead of its deadline lets them out with its own writes
}

void gridAdopted() {
  lock();
  control.gridPending = false;
  unlock();
}

//under busy: a run begins at the next tick; with grid, at the timer's tick restarted at ns;
//measured: a trigger's time to the first line change is taken
bool beginRun(uint64_t ns, bool grid, bool measured = false) {
  control.state = RunState::running;
  control.startPending = true;
  control.scheduled = false;
  control.gridPending = grid && timerStart.load() != nullptr;
  cycles.store(0, std::memory_order_relaxed);
  triggerNs.store(ns, std::memory_order_relaxed);
  measure.store(measured, std::memory_order_relaxed);
  measureTimeline.store(false, std::memory_order_relaxed);
  refreshPlain();
  return control.gridPending;
}

//after busy is let go: ask the timer thread for a tick at ns; without one the next tick starts it
void startGrid(bool wanted, uint64_t ns) {
  if (!wanted) return;
  auto start = timerStart.load();
  if (start && start(ns, gridAdopted)) return;
  lock();
  control.gridPending = false;
  unlock();
}

//under busy: the count the runs play
void storeCount() { burstCount.store(control.burstOn ? control.countSet : burstEndless); }

//under busy: armed, the run to start at ns; true when the timer's grid is to be asked for it
bool schedule(uint64_t ns, bool measured) {
  control.state = RunState::armed;
  control.startPending = false;
  control.scheduled = true;
  control.startAtNs = ns;
  control.scheduledMeasure = measured;
  control.gridPending = timerStart.load() != nullptr;
  control.onTimeline = false;
  control.announced = true;
  if (auto news = startNews.load(std::memory_order_relaxed)) news(ns);
  refreshPlain();
  return control.gridPending;
}

//under busy: armed, the run to start when the timeline reads wallNs; true when the grid is to be asked for *at
bool scheduleOnTimeline(uint64_t wallNs, uint64_t* at) {
  *at = monotonicAtTimeline(wallNs);
  bool grid = schedule(*at, true);
  control.onTimeline = true;
  control.wallAtNs = wallNs;
  return grid;
}

//under busy: a run that starts now, or after the delay; true when the grid is to be asked for *at
bool startAfterDelay(uint64_t ns, bool measured, uint64_t* at) {
  *at = ns + control.delayNs;
  if (control.delayNs == 0) return beginRun(ns, true, measured);
  return schedule(*at, measured);
}

//under busy, the source TIMer: the next of its runs, k = timerRuns + 1, at the first instant of
//its grid not yet gone
uint64_t nextTimerStart(uint64_t now) {
  uint64_t k = control.timerRuns + 1;
  uint64_t first = control.timerOriginNs + control.delayNs;
  if (first + k * control.timerNs < now) k = (now - first + control.timerNs - 1) / control.timerNs;
  control.timerRuns = k;
  return first + k * control.timerNs;
}

//after busy is let go: a scheduled start given up while the grid waits for it: the grid goes on from now
void resumeGrid(bool wanted) {
  if (wanted) startGrid(true, monotonicNs());
}

void arm() {
  ++control.generation;
  control.state = RunState::armed;
  control.startPending = false;
  control.scheduled = false;
  control.gridPending = false;
  control.onTimeline = false;
  control.announced = false;
  control.armedNs = monotonicNs();
  cycles.store(0, std::memory_order_relaxed);
  refreshPlain();
}

bool slopeTakes(TriggerSlope slope, int edges) {
  switch (slope) {
    case TriggerSlope::positive: return edges & edgeRise;
    case TriggerSlope::negative: return edges & edgeFall;
    default: return edges != 0;
  }
}

//a trigger of the chosen source and slope at ns; true when it started a run
bool trigger(uint64_t ns) {
  lock();
  ++control.seen;
  bool grid = false, started = false;
  uint64_t at = ns;
  if (control.state == RunState::armed && !control.scheduled && ns >= control.armedNs) {
    ++control.triggered;
    grid = startAfterDelay(ns, true, &at);
    started = true;
  } else {
    ++control.ignored;
  }
  unlock();
  if (started) startGrid(grid, at);
  return started;
}

//under busy, from the tick: the run has played its cycles
void endRun() {
  ++control.runs;
  runEnding.store(true, std::memory_order_relaxed);
  uint64_t played = cycles.load(std::memory_order_relaxed);
  if (control.source == TriggerSource::timer) {   //armed for the timer's next run, however INITiate:CONTinuous
    arm();
    cycles.store(played, std::memory_order_relaxed);
    gridAfterTickNs = nextTimerStart(lineTimeNs());
    gridAfterTick = schedule(gridAfterTickNs, false);
    return;
  }
  if (!control.continuous) {
    control.state = RunState::idle;
    refreshPlain();
    return;
  }
  arm();
  cycles.store(played, std::memory_order_relaxed);  //RUN? still tells the last run until the next begins
  if (control.source != TriggerSource::immediate) return;
  if (control.delayNs == 0) {
    beginRun(0, false);  //again after one idle tick
    return;
  }
  gridAfterTickNs = lineTimeNs() + control.delayNs;
  gridAfterTick = schedule(gridAfterTickNs, false);
}
}  // namespace

RunFigures runFigures() {
  lock();
  RunFigures f{control.state, control.outputOn, burstCount.load(), control.source, control.slope,
               control.continuous, cycles.load(), control.runs, control.seen, control.ignored,
               control.triggered, lastStartNs.load(), control.maxStartNs, control.used,
               control.countSet, control.burstOn, control.delayNs, control.timerNs, control.timeNs,
               control.timelineStartNs};
  unlock();
  return f;
}

const char* runStateName(RunState state) {
  switch (state) {
    case RunState::idle: return "IDLE";
    case RunState::armed: return "ARMED";
    default: return "RUNNING";
  }
}

const char* triggerSourceName(TriggerSource source) {
  static const char* const names[] = {"IMM", "BUS", "DCD", "CTS", "DSR", "RI", "GPIO", "TIM", "TIME", "LAN"};
  return names[int(source)];
}

const char* triggerSlopeName(TriggerSlope slope) {
  static const char* const names[] = {"POS", "NEG", "EITH"};
  return names[int(slope)];
}

int runStatusText(char* text, int size) {
  RunFigures f = runFigures();
  if (!f.used) return size > 0 ? (text[0] = 0) : 0;
  unsigned long long n = f.cycles;
  if (!f.outputOn) return std::snprintf(text, size_t(size), "output off");
  switch (f.state) {
    case RunState::idle: return std::snprintf(text, size_t(size), "idle, %llu runs", (unsigned long long)f.runsCompleted);
    case RunState::armed: return std::snprintf(text, size_t(size), "armed %s", triggerSourceName(f.source));
    default:
      if (f.burstCount == burstEndless) return std::snprintf(text, size_t(size), "running %llu", n);
      return std::snprintf(text, size_t(size), "running %llu of %d", n, int(f.burstCount));
  }
}

int setOutputState(bool on) {
  lock();
  control.used = true;
  bool was = control.outputOn;
  control.outputOn = on;
  if (on && control.state == RunState::running) beginRun(0, false);  //the cycle from its beginning
  refreshPlain();
  unlock();
  if (!on && was) writeIdle();
  return runOk;
}

void setBurstEndless() {
  lock();
  control.used = true;
  control.countSet = burstEndless;
  storeCount();
  refreshPlain();
  unlock();
}

int setBurstCount(int64_t count) {
  if (count < 1 || count > largestCount) return runBadCount;
  lock();
  control.used = true;
  control.countSet = int32_t(count);
  storeCount();
  refreshPlain();
  unlock();
  return runOk;
}

void setBurstState(bool on) {
  lock();
  control.used = true;
  control.burstOn = on;
  storeCount();
  refreshPlain();
  unlock();
}

int setTriggerDelay(uint64_t ns) {
  if (ns > largestDelayNs) return runBadTime;
  lock();
  control.used = true;
  control.delayNs = ns;
  unlock();
  return runOk;
}

int setTriggerTimer(uint64_t ns) {
  if (ns == 0 || ns > largestDelayNs) return runBadTime;
  lock();
  control.used = true;
  //the source TIMer going on: its grid now counts from the run last scheduled, k runs of the new interval on
  control.timerOriginNs += control.timerRuns * control.timerNs;
  control.timerRuns = 0;
  control.timerNs = ns;
  unlock();
  return runOk;
}

int setTriggerSource(TriggerSource source) {
  lock();
  bool serialLine = source >= TriggerSource::dcd && source <= TriggerSource::ri;
  int result = runOk;
  if (serialLine && !control.serial) result = runNoSerial;
  else if (source == TriggerSource::gpio && !control.gpioTrig) result = runNoTrigLine;
  else if (source == TriggerSource::lan && !control.lan) result = runNoLan;
  bool now = false, cancelled = false;
  uint64_t ns = 0;
  if (result == runOk && source != control.source) {
    control.used = true;
    control.source = source;
    cancelled = control.scheduled;   //a start scheduled under the old source is given up
    if (control.state == RunState::armed) arm();
    //an armed run waits no longer once the source is IMMediate; under TIMer its runs are counted from here
    if (source == TriggerSource::immediate && control.state == RunState::armed)
      now = startAfterDelay(monotonicNs(), false, &ns);
    if (source == TriggerSource::timer && control.state == RunState::armed) {
      control.timerOriginNs = monotonicNs();
      control.timerRuns = 0;
      ns = control.timerOriginNs + control.delayNs;
      now = schedule(ns, false);
    }
    if (source == TriggerSource::time && control.state == RunState::armed && control.timeNs != 0)
      now = scheduleOnTimeline(control.timeNs, &ns);
  } else if (result == runOk) {
    control.used = true;
  }
  unlock();
  if (now) startGrid(true, ns);
  else resumeGrid(cancelled);
  return result;
}

void setTriggerSlope(TriggerSlope slope) {
  lock();
  control.used = true;
  control.slope = slope;
  unlock();
}

void setTriggerTime(uint64_t wallNs) {
  lock();
  control.used = true;
  control.timeNs = wallNs;
  bool waiting = control.source == TriggerSource::time && control.state == RunState::armed;
  bool grid = false;
  uint64_t at = 0;
  if (waiting) grid = scheduleOnTimeline(wallNs, &at);
  unlock();
  if (grid) startGrid(true, at);
}

int timelineTrigger(TriggerSource source, uint64_t wallNs) {
  lock();
  bool ours = control.source == source;
  if (ours) ++control.seen;
  bool started = ours && control.state == RunState::armed && !control.scheduled;
  bool grid = false;
  uint64_t at = 0;
  if (started) {
    ++control.triggered;
    grid = scheduleOnTimeline(wallNs, &at);
  } else if (ours) {
    ++control.ignored;
  }
  unlock();
  if (grid) startGrid(true, at);
  return started ? runOk : runNotArmed;
}

void timelineStepped() {
  lock();
  bool waiting = control.state == RunState::armed && control.scheduled && control.onTimeline;
  uint64_t at = waiting ? monotonicAtTimeline(control.wallAtNs) : 0;
  bool grid = false;
  if (waiting && at != control.startAtNs) {
    control.startAtNs = at;
    control.gridPending = grid = timerStart.load() != nullptr;
  }
  unlock();
  if (grid) startGrid(true, at);
}

namespace {
void initiate(bool atStart) {
  bool startGridAt = false;
  lock();
  control.used = true;
  bool cancelled = control.scheduled;
  arm();
  uint64_t now = monotonicNs(), ns = now;
  bool immediate = control.source == TriggerSource::immediate;
  //no trigger: the run starts at once, or after the delay
  if (immediate) startGridAt = startAfterDelay(now, false, &ns);
  if (control.source == TriggerSource::timer) {   //the first run now (after the delay), then every TRIGger:TIMer
    control.timerOriginNs = now;
    control.timerRuns = 0;
    ns = now + control.delayNs;
    startGridAt = schedule(ns, false);
  }
  if (control.source == TriggerSource::time && control.timeNs != 0) startGridAt = scheduleOnTimeline(control.timeNs, &ns);
  control.idlePending = atStart && !(immediate && control.delayNs == 0);
  unlock();
  if (!atStart) writeIdle();
  if (startGridAt) startGrid(true, ns);
  else resumeGrid(cancelled);
}
}  // namespace

void initiateRun() { initiate(false); }
void initiateRunAtStart() { initiate(true); }

void setInitiateContinuous(bool on) {
  lock();
  control.used = true;
  control.continuous = on;
  bool armIdle = on && control.state == RunState::idle;
  unlock();
  if (armIdle) initiateRun();
}

int busTrigger() {
  lock();
  bool bus = control.source == TriggerSource::bus;
  unlock();
  if (!bus) return runNotBus;
  return trigger(monotonicNs()) ? runOk : runNotArmed;
}

void resetRunSettings() {
  lock();
  Control fresh;   //every run setting as at a start without ZOTREL_TRIGGER and ZOTREL_BURST
  fresh.armedNs = control.armedNs;
  fresh.runs = control.runs, fresh.seen = control.seen, fresh.ignored = control.ignored;
  fresh.triggered = control.triggered, fresh.maxStartNs = control.maxStartNs;
  fresh.used = control.used;
  fresh.serial = control.serial, fresh.gpioTrig = control.gpioTrig, fresh.lan = control.lan;
  fresh.timelineStartNs = control.timelineStartNs;
  for (int i = 0; i < timelineStartsKept; ++i) fresh.starts[i] = control.starts[i];
  fresh.startsHeld = control.startsHeld, fresh.startsNext = control.startsNext;
  fresh.generation = control.generation + 1;   //whatever was armed or playing is over
  for (int i = 0; i < runConditionCount; ++i) {
    fresh.conditionNow[i] = control.conditionNow[i];
    fresh.rises[i] = control.rises[i];
    fresh.falls[i] = control.falls[i];
  }
  bool cancelled = control.scheduled;
  control = fresh;
  storeCount();
  measure.store(false);
  beginRun(0, false);       //RUNNING, the cycle from its beginning at the next tick
  unlock();
  resumeGrid(cancelled);
}

int timelineStarts(TimelineStart* out, int most) {
  lock();
  int n = control.startsHeld < most ? control.startsHeld : most;
  int first = (control.startsNext - n + timelineStartsKept) % timelineStartsKept;
  for (int i = 0; i < n; ++i) out[i] = control.starts[(first + i) % timelineStartsKept];
  unlock();
  return n;
}

RunConditions runConditions() {
  RunConditions c{};
  lock();
  for (int i = 0; i < runConditionCount; ++i) {
    c.now[i] = control.conditionNow[i];
    c.rises[i] = control.rises[i];
    c.falls[i] = control.falls[i];
  }
  unlock();
  return c;
}

uint64_t runOperation() {
  lock();
  bool pending = control.state != RunState::idle;
  uint64_t operation = pending ? control.generation : 0;
  unlock();
  return operation;
}

bool runOperationOver(uint64_t operation) {
  if (operation == 0) return true;
  lock();
  //the tick that ended it writes the idle levels first: until it is done the run is still on the lines
  bool over = !runEnding.load(std::memory_order_acquire) &&
              (operation != control.generation || control.state == RunState::idle ||
               burstCount.load(std::memory_order_relaxed) == burstEndless);
  unlock();
  return over;
}

void abortRun() {
  lock();
  control.used = true;
  bool cancelled = control.scheduled;
  control.state = RunState::idle;
  control.startPending = false;
  control.gridPending = false;
  control.scheduled = false;
  measure.store(false);
  refreshPlain();
  unlock();
  writeIdle();
  resumeGrid(cancelled);
}

void inputEdges(TriggerSource line, int edges, uint64_t edgeNs) {
  lock();
  bool ours = control.source == line && slopeTakes(control.slope, edges);
  unlock();
  if (ours) trigger(edgeNs);
}

void setRunTick(void (*tick)(int16_t)) { programTick.store(tick); }
void setRunChannels(int (*running)()) { programChannels.store(running); }
void setRunTimer(bool (*firstTickAt)(uint64_t, void (*)())) { timerStart.store(firstTickAt); }
void setRunEnded(void (*ended)()) { runEnded.store(ended); }
void setRunStartNews(void (*news)(uint64_t)) { startNews.store(news); }

void setRunLan(bool lan) {
  lock();
  control.lan = lan;
  unlock();
}

void setRunInputs(bool serial, bool gpioTrig) {
  lock();
  control.serial = serial;
  control.gpioTrig = gpioTrig;
  unlock();
}

void resetRuns() {
  lock();
  bool serial = control.serial, gpio = control.gpioTrig, lan = control.lan;
  control = Control{};
  control.lan = lan;
  channelsAfterTick = false;
  control.serial = serial;
  control.gpioTrig = gpio;
  burstCount.store(burstEndless);
  cycles.store(0);
  runEnding.store(false);
  measure.store(false);
  triggerNs.store(0);
  lastStartNs.store(0);
  refreshPlain();
  unlock();
}

namespace {
//before a tick, in its context: false = it reaches nothing
// a scheduled start is due at the first tick at or after its instant on the monotonic grid, and
// on the timeline's own clock too, where a tick held ahead of its deadline counts at its release
static bool scheduledStartDue() {
  uint64_t tick = lineTimeNs();
  if (tick < control.startAtNs) return false;
  if (!control.onTimeline) return true;
  uint64_t now = monotonicNs();
  return timelineNowNs() + (tick > now ? tick - now : 0) >= control.wallAtNs;
}

bool runTickBegin() {
  if (plain.load(std::memory_order_relaxed)) {
    inTick = true;
    return true;
  }
  lock();
  //a scheduled start: the first tick at or after its instant, once the grid (if any) starts there
  if (control.state == RunState::armed && control.scheduled && !control.gridPending &&
      scheduledStartDue()) {
    bool onTimeline = control.onTimeline;
    if (onTimeline) control.timelineStartNs = control.wallAtNs;
    measuredInstant.store(control.wallAtNs, std::memory_order_relaxed);
    beginRun(control.startAtNs, false, control.scheduledMeasure);
    measureTimeline.store(onTimeline && control.scheduledMeasure, std::memory_order_relaxed);
    control.announced = true;
  }
  bool through = control.state == RunState::running && control.outputOn &&
                 !(control.startPending && control.gridPending);
  bool idleNow = !through && control.idlePending;  //the program's first tick: the lines rest idle from here
  control.idlePending = false;
  bool reset = through && control.startPending;
  if (reset) {
    if (!control.announced)
      if (auto news = startNews.load(std::memory_order_relaxed)) news(monotonicNs());
    control.announced = false;
    control.startPending = false;
    cycles.store(0, std::memory_order_relaxed);
    refreshPlain();
  } else if (through && channelsAfterTick) {
    //both channels idle between two ticks: the editor reset the cycle (RETURN), so the run starts again
    auto channels = programChannels.load();
    if (channels && channels() == 0) cycles.store(0, std::memory_order_relaxed);
  }
  unlock();
  if (idleNow) {
    printerWrite(idlePrinter);
    i8251Write(idleCommand);
  }
  if (reset)
    if (auto tick = programTick.load()) tick(1);  //the cycle starts from entry 0 at this tick
  inTick = through;
  return through;
}

//the run that ended in the tick is over: its idle levels are on the lines
void runOver() {
  runEnding.store(false, std::memory_order_release);
  if (auto ended = runEnded.load(std::memory_order_relaxed)) ended();
}

//after a tick that was let through
void runTickEnd() {
  auto channels = programChannels.load();
  channelsAfterTick = channels && !plain.load(std::memory_order_relaxed) && channels() != 0;
  inTick = false;
  endingTick = false;
  if (runEnding.load(std::memory_order_relaxed)) afterLinesReleased(runOver);  //over once the lines show it
  if (gridAfterTick) {
    gridAfterTick = false;
    startGrid(true, gridAfterTickNs);
  }
}

//the run's first write has reached the lines: from the trigger to now (a held tick's writes
//reach them at its release, which a busy machine may hold up past the deadline)
struct StartMeasure {
  uint64_t triggerNs;
  bool     timeline;
  uint64_t instantNs;
};
StartMeasure pendingStart{};  //the ticking flow's: one tick at a time

void startMeasured() {
  uint64_t now = lineTimeNs(), at = pendingStart.triggerNs;
  uint64_t took = now > at ? now - at : 0;
  lastStartNs.store(took, std::memory_order_relaxed);
  lock();
  if (took > control.maxStartNs) control.maxStartNs = took;
  if (pendingStart.timeline) {
    control.starts[control.startsNext] = TimelineStart{pendingStart.instantNs, took};
    control.startsNext = (control.startsNext + 1) % timelineStartsKept;
    if (control.startsHeld < timelineStartsKept) ++control.startsHeld;
  }
  unlock();
}

//a write of port 0x40: what the latch takes
uint8_t runPrinterWrite(uint8_t value) {
  if (!inTick) return value;
  if (measure.load(std::memory_order_relaxed)) {
    measure.store(false, std::memory_order_relaxed);
    pendingStart = StartMeasure{triggerNs.load(std::memory_order_relaxed), measureTimeline.exchange(false, std::memory_order_relaxed),
                                measuredInstant.load(std::memory_order_relaxed)};
    afterLinesReleased(startMeasured);  //at once when no tick is held
  }
  if (((printerRead() ^ value) & cycleBit) == 0) return value;
  if (burstCount.load(std::memory_order_relaxed) == burstEndless) {
    cycles.store(cycles.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return value;
  }
  lock();
  int32_t count = burstCount.load(std::memory_order_relaxed);
  uint64_t played = cycles.load(std::memory_order_relaxed);
  if (control.state == RunState::running && count != burstEndless && played >= uint64_t(count)) {
    endRun();
    endingTick = true;
    value = idlePrinter;
  } else {
    cycles.store(played + 1, std::memory_order_relaxed);
  }
  unlock();
  return value;
}

//a write of port 0x32: what the 8251 takes
uint8_t runCommandWrite(uint8_t value) {
  if (!inTick || !endingTick) return value;
  endingTick = false;
  return idleCommand;
}

uint8_t runLineWrite(int port, uint8_t value) {
  return port == 0x40 ? runPrinterWrite(value) : port == 0x32 ? runCommandWrite(value) : value;
}
}  // namespace

const TickHooks runGate{runTickBegin, runTickEnd, runLineWrite};
