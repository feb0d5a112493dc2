// Line sinks and the machine clock.
//
// The sinks are called from two places: the timer thread (every tick writes 0x40 and 0x32)
// and the main flow (start-up, shutdown's idle levels, teardown). A spin flag lets one of
// them at a time through. Whoever holds it reads the latches afresh, so the sinks always
// see a chain of levels that ends with the latest bytes, however two writers interleave.
//
// The line latch: a tick the timer thread runs ahead of its deadline holds what its writes
// did to the lines (and the port log's accesses, whoever makes them meanwhile) in the order
// they came, and lets them out at the deadline, stamped with that instant. Until then the
// lines, and lineLevels(), show what they showed when the hold began.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/devices.h"
#include "platform/machine/lineBus.h"
#include "platform/machine/timing.h"
#include "platform/support/monotonic.h"
#include "platform/support/spinFlag.h"

std::atomic<int> lineSinksActive{0};
std::atomic<int> lineListeners{0};

namespace {
constexpr int maxSinks = 8;
LineSink* sinks[maxSinks];
int sinkCount = 0;                             //guarded by sinkBusy
int listening = 0;                             //the sinks that hear changes, and the tap; guarded by sinkBusy
std::atomic<bool> passWhole{false};            //every one of them takes a pass's changes as one
LineSink* tap = nullptr;                       //guarded by sinkBusy
LineLevels delivered{0x00, 0x00};              //what the sinks were last told; guarded by sinkBusy
uint64_t deliveredNs = 0;                      //and when: no sink is told of a time before it; guarded by sinkBusy
std::atomic_flag sinkBusy = ATOMIC_FLAG_INIT;
std::atomic<uint64_t (*)()> virtualClock{nullptr};
bool begun = false;                            //guarded by sinkBusy
std::atomic<int> stoppedCount{0};              //recordings stopped so far
std::atomic<uint64_t> finishedDrops{0};        //the drops of the sinks finished so far

const uint64_t startNs = monotonicNs();

//the held accesses and changes, in order; guarded by sinkBusy
struct Held {
  bool       change;                           //levels for the sinks, or an access for the port log
  bool       out;
  uint8_t    port, value;
  LineLevels levels;
};
constexpr int heldMost = 64;                   //a tick makes a handful; more go out early, in order
Held held[heldMost];
int heldCount = 0;
bool holding = false;                          //guarded by sinkBusy
LineLevels lastHeld{0x00, 0x00};               //the levels of the last change held; guarded by sinkBusy
std::atomic<uint64_t> releaseAtNs{0};          //CLOCK_MONOTONIC deadline of the hold; 0 = none
//seqlock of the levels the lines show: bit 16 set while held, the levels then in the low bits,
//a count above that moves at every hold and release
constexpr uint64_t heldBit = 1u << 16, shownStep = uint64_t(1) << 32;
std::atomic<uint64_t> shownWord{0};
thread_local bool holdingHere = false;         //this flow holds the latch (the timer thread's tick)
constexpr int releasedMost = 4;
void (*released[releasedMost])() = {};         //the holder's, in order: told once the hold is let out
int releasedCount = 0;

void lockSinks() { spinLock(sinkBusy); }
void unlockSinks() { spinUnlock(sinkBusy); }

bool sameLevels(LineLevels a, LineLevels b) { return a.printer == b.printer && a.command == b.command; }

LineLevels deviceLevels() { return LineLevels{printerRead(), i8251CommandByte()}; }

uint64_t machineAt(uint64_t monotonic) {
  if (auto clock = virtualClock.load(std::memory_order_relaxed)) return clock();
  return monotonic - startNs;
}

//under sinkBusy: the sinks and the tap get the levels now, if they moved; at a time never
//before the last one's, whichever flow's stamp it is (each flow's stamps grow on their own)
void deliver(uint64_t ns, LineLevels now) {
  if (listening == 0 || sameLevels(now, delivered)) return;
  if (ns < deliveredNs) ns = deliveredNs;      //a pass stamped before the other writer's change came in
  deliveredNs = ns;
  for (int i = 0; i < sinkCount; ++i) sinks[i]->change(ns, delivered, now);
  if (tap) tap->change(ns, delivered, now);
  delivered = now;
}

//under sinkBusy: what is held reaches the sinks and the port log now, in its order
void letOut(uint64_t ns) {
  PortLogFn log = portLogFn();
  for (int i = 0; i < heldCount; ++i) {
    const Held& h = held[i];
    if (h.change) deliver(ns, h.levels);
    else if (log) log(ns, h.out, h.port, h.value);
  }
  heldCount = 0;
}

//under sinkBusy
Held* heldSlot() {
  if (heldCount == heldMost) letOut(machineNs());
  return &held[heldCount++];
}

//under sinkBusy: a sink that hears no changes (the port log) costs a latch write nothing
void countListeners() {
  listening = tap ? 1 : 0;
  bool whole = tap == nullptr;
  for (int i = 0; i < sinkCount; ++i) {
    bool hears = sinks[i]->hearsChanges();
    listening += hears ? 1 : 0;
    if (hears && !sinks[i]->takesPassWhole()) whole = false;
  }
  passWhole.store(whole, std::memory_order_relaxed);
  lineListeners.store(listening, std::memory_order_relaxed);
}
}  // namespace

uint64_t machineNs() { return machineAt(monotonicNs()); }

void setMachineClock(uint64_t (*now)()) {
  virtualClock.store(now);
  lockSinks();
  deliveredNs = 0;   //a clock of another origin
  unlockSinks();
}

// The time of a record (a line change, a port access), which a recording stamps on every one:
// in the software loop that is every pass, and CLOCK_MONOTONIC's read (its ordered TSC read in
// the vDSO) costs more than the rest of the record. Where the kernel's own clock is the TSC, a
// plain TSC read carried to ns by the thread's last two reads of the real clock does it: a real
// read at least every stampsPerLook stamps and whenever a millisecond has gone by since the
// last, the rate taken over at least rateSpanNs between two of them. Between real reads the
// time is the real clock's to well within a µs; a thread's stamps never go back.
namespace {
#if defined(__x86_64__)
constexpr unsigned stampsPerLook = 256;
constexpr uint64_t lookEveryNs = 1000000;
constexpr uint64_t rateSpanNs = 10000000;

bool tscIsTheClock() {
  char source[32] = {};
  FILE* f = std::fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "r");
  if (!f) return false;
  bool tsc = std::fgets(source, sizeof source, f) && std::strncmp(source, "tsc\n", 4) == 0;
  std::fclose(f);
  return tsc;
}
const bool tscStamps = tscIsTheClock();

struct Stamps {
  uint64_t tsc = 0, ns = 0;            // the last real read: the stamps after it go on from it
  uint64_t pairTsc = 0, pairNs = 0;    // the last read between two of the real clock
  uint64_t baseTsc = 0, baseNs = 0;    // an older one, the rate's start
  uint64_t nsPerTick32 = 0;            // ns per TSC tick, 32.32 fixed point; 0: not known yet
  uint64_t lookTicks = 0;              // a millisecond in ticks
  uint64_t last = 0;                   // the last stamp given
  unsigned sinceLook = 0;
};
thread_local Stamps stamps;

// A real read: the TSC read between two reads of the real clock, their middle its time. A pair
// the thread was interrupted within (more than pairNs apart) stamps this record but is no start
// for later ones, which read again.
constexpr uint64_t pairNs = 5000;
uint64_t realStamp(Stamps& s) {
  uint64_t first = machineNs();
  uint64_t tsc = __builtin_ia32_rdtsc();
  uint64_t second = machineNs();
  uint64_t ns = first + (second - first) / 2;
  if (second - first > pairNs) {
    s.sinceLook = stampsPerLook;
    return ns;
  }
  if (s.baseTsc == 0) {
    s.baseTsc = tsc;
    s.baseNs = ns;
  } else if (ns - s.baseNs >= rateSpanNs && tsc > s.baseTsc) {
    s.nsPerTick32 = uint64_t((static_cast<unsigned __int128>(ns - s.baseNs) << 32) / (tsc - s.baseTsc));
    s.lookTicks = s.nsPerTick32 ? (lookEveryNs << 32) / s.nsPerTick32 : 0;
    if (ns - s.baseNs >= 10 * rateSpanNs) {  //the rate over the last 10 to 100 ms
      s.baseTsc = s.pairTsc;
      s.baseNs = s.pairNs;
    }
  }
  s.pairTsc = tsc;
  s.pairNs = ns;
  s.tsc = tsc;
  s.ns = ns;
  s.sinceLook = 0;
  return ns;
}
#endif
}  // namespace

// A software-loop pass is the loop's unit of time: its records (a pass makes up to three: the
// printer latch read, its write, the 8251's) all take the stamp of its first, read once. When
// every sink is a recording of times (the VCD), what its writes did to the lines reaches them
// at its end, as one change under the flag once: the two a pass makes (the printer latch, the
// 8251) would come at one time anyway. A device, or the window's monitor, hears each write in
// its order.
namespace {
thread_local bool inPass = false;
thread_local bool passStamped = false;
thread_local bool passChanged = false;
thread_local uint64_t passNs = 0;
uint64_t readRecordNs();
void tellSinks();
}  // namespace

void passBegins() {
  inPass = true;
  passStamped = false;
}

void passEnds() {
  if (passChanged) {
    passChanged = false;
    tellSinks();  //at the pass's stamp
  }
  inPass = false;
}

uint64_t recordNs() {
  if (!inPass || virtualClock.load(std::memory_order_relaxed)) return readRecordNs();  //a virtual clock's time is its own
  if (!passStamped) {
    passNs = readRecordNs();
    passStamped = true;
  }
  return passNs;
}

namespace {
uint64_t readRecordNs() {
#if defined(__x86_64__)
  if (tscStamps && !virtualClock.load(std::memory_order_relaxed)) {
    Stamps& s = stamps;
    uint64_t tsc = __builtin_ia32_rdtsc();
    uint64_t ns;
    if (s.nsPerTick32 != 0 && (tsc < s.tsc || tsc - s.tsc >= s.lookTicks)) {
      //the first for a millisecond (the timer thread's are all so): one read, as without the
      //TSC; the stamps that may follow soon go on from it, the rate from the pairs alone
      ns = machineNs();
      uint64_t after = __builtin_ia32_rdtsc();
      if (after >= tsc && ((static_cast<unsigned __int128>(after - tsc) * s.nsPerTick32) >> 32) <= pairNs) {
        s.tsc = tsc;
        s.ns = ns;
        s.sinceLook = 0;
      }  //else the thread was interrupted between the two: no start for the stamps after it, which read again
    } else if (s.nsPerTick32 == 0 || ++s.sinceLook >= stampsPerLook) {
      ns = realStamp(s);
    } else {
      ns = s.ns + uint64_t((static_cast<unsigned __int128>(tsc - s.tsc) * s.nsPerTick32) >> 32);
    }
    if (ns < s.last) ns = s.last;
    s.last = ns;
    return ns;
  }
#endif
  return machineNs();
}
}  // namespace

void addLineSink(LineSink* sink) {
  lockSinks();
  if (listening == 0) {  //nobody was told of changes while nobody listened
    delivered = holding ? lastHeld : deviceLevels();
    deliveredNs = 0;
  }
  if (sinkCount < maxSinks) sinks[sinkCount++] = sink;
  if (begun) sink->begin();  //added once start-up is over (tools, tests): it writes from now on
  lineSinksActive.store(sinkCount, std::memory_order_relaxed);
  countListeners();
  unlockSinks();
}

void setLineTap(LineSink* t) {
  lockSinks();
  if (listening == 0) {
    delivered = holding ? lastHeld : deviceLevels();
    deliveredNs = 0;
  }
  tap = t;
  countListeners();
  unlockSinks();
}

int lineSinkCount() { return lineSinksActive.load(std::memory_order_relaxed); }

LineSink* lineSink(int index) {
  lockSinks();
  LineSink* sink = index >= 0 && index < sinkCount ? sinks[index] : nullptr;
  unlockSinks();
  return sink;
}

// Outside the flag: a recording's end may wait for its thread (a second at most), and every
// recording is told first, so that they end together.
void finishLineSinks() {
  LineSink* those[maxSinks];
  lockSinks();
  uint64_t now = machineNs();
  int n = sinkCount;
  for (int i = 0; i < n; ++i) those[i] = sinks[i];
  sinkCount = 0;
  deliveredNs = 0;   //no sink left to keep an order for
  lineSinksActive.store(0, std::memory_order_relaxed);
  countListeners();
  bool wasBegun = begun;
  unlockSinks();
  if (wasBegun)
    for (int i = 0; i < n; ++i) those[i]->closing(now);
  for (int i = 0; i < n; ++i) {
    if (wasBegun) those[i]->finish(now);
    else those[i]->abandon(now);
    finishedDrops.fetch_add(those[i]->dropped(), std::memory_order_relaxed);
  }
}

uint64_t lineSinkDrops() {
  lockSinks();
  uint64_t n = finishedDrops.load(std::memory_order_relaxed);
  for (int i = 0; i < sinkCount; ++i) n += sinks[i]->dropped();
  unlockSinks();
  return n;
}

// Each sink begins outside the flag: a recording may write its file now, and the timer thread
// must not spin on the flag meanwhile. Sinks are only ever added before, never removed but at teardown.
void beginLineSinks() {
  LineSink* those[maxSinks];
  int n = 0;
  lockSinks();
  if (!begun)
    for (int i = 0; i < sinkCount; ++i) those[n++] = sinks[i];
  begun = true;
  unlockSinks();
  for (int i = 0; i < n; ++i) those[i]->begin();
}

bool lineSinksBegun() {
  lockSinks();
  bool b = begun;
  unlockSinks();
  return b;
}

void lineSinkStopped() {
  stoppedCount.fetch_add(1, std::memory_order_release);
  wakeMainFlow();  //the main flow says so at its next poll: an idle headless one is blocked until then
}

int lineSinksStopped() { return stoppedCount.load(std::memory_order_acquire); }

LineLevels lineLevels() {
  for (;;) {
    uint64_t before = shownWord.load(std::memory_order_acquire);
    if (before & heldBit) return LineLevels{uint8_t(before), uint8_t(before >> 8)};
    LineLevels now = deviceLevels();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (shownWord.load(std::memory_order_relaxed) == before) return now;
  }
}

// timer thread: (and the main flow) a latch write reaches the sinks, or the latch while it holds
void linesChanged() {
  if (inPass && passWhole.load(std::memory_order_relaxed)) passChanged = true;
  else tellSinks();
}

namespace {
void tellSinks() {
  lockSinks();
  LineLevels now = deviceLevels();
  if (holding) {
    if (listening > 0 && !sameLevels(now, lastHeld)) {
      Held* h = heldSlot();
      h->change = true;
      h->levels = now;
      lastHeld = now;
    }
  } else {
    deliver(recordNs(), now);  //the time read under the flag: sinks see times in the order of their calls
  }
  unlockSinks();
}
}  // namespace

bool holdPortAccess(bool out, int port, uint8_t value) {
  if (releaseAtNs.load(std::memory_order_relaxed) == 0) return false;
  lockSinks();
  bool taken = holding;
  if (taken) {
    Held* h = heldSlot();
    h->change = false;
    h->out = out;
    h->port = uint8_t(port);
    h->value = value;
  }
  unlockSinks();
  return taken;
}

void holdLines(uint64_t deadlineNs) {
  lockSinks();
  LineLevels now = deviceLevels();
  holding = true;
  heldCount = 0;
  lastHeld = delivered = listening > 0 ? delivered : now;
  uint64_t word = shownWord.load(std::memory_order_relaxed);
  shownWord.store((word & ~(shownStep - 1)) + shownStep + heldBit + (uint64_t(now.command) << 8) + now.printer,
                  std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);  //before any write of the tick reaches a latch
  releaseAtNs.store(deadlineNs ? deadlineNs : 1, std::memory_order_relaxed);
  unlockSinks();
  holdingHere = true;
}

uint64_t releaseLines(uint64_t nowNs) {
  lockSinks();
  uint64_t mono = nowNs ? nowNs : monotonicNs();
  uint64_t ns = machineAt(mono);
  letOut(ns);
  deliver(ns, deviceLevels());  //a sink added meanwhile, or a write no change was held for
  holding = false;
  releaseAtNs.store(0, std::memory_order_release);
  uint64_t word = shownWord.load(std::memory_order_relaxed);
  shownWord.store((word & ~(shownStep - 1)) + shownStep, std::memory_order_release);
  unlockSinks();
  holdingHere = false;
  int n = releasedCount;
  releasedCount = 0;
  for (int i = 0; i < n; ++i) released[i]();
  return mono;
}

void afterLinesReleased(void (*then)()) {
  if (holdingHere && releasedCount < releasedMost) released[releasedCount++] = then;
  else then();
}

void awaitLinesReleased() {
  if (holdingHere) return;
  for (int spins = 0; releaseAtNs.load(std::memory_order_acquire) != 0; ++spins)
    if (spins > 64) sched_yield();  //a hold lasts the margin at most
}

uint64_t lineTimeNs() {
  uint64_t at = releaseAtNs.load(std::memory_order_relaxed);
  return at > 1 ? at : monotonicNs();
}
