// The keyboard buffer and bioskey. The editor loop polls it millions of times a second, so a
// poll that finds nothing costs a few atomic loads: no lock, no system call, no clock read.
// Every so many polls (every poll in timer mode) the coarse clock decides whether the host
// takes its input; an idle poll is where the key script acts, where the picture is presented
// and, in timer mode, where we sleep. A redraw polls the keyboard as it goes (the waveforms'
// key drain), so presenting only at an idle poll never shows one half done; one that keeps the
// screen busy longer than presentFallbackMs is shown as it stands.
#include "platform/keyboard.h"
#include "platform/hardcopy.h"

#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/dos/conio.h"
#include "platform/dos/dos.h"
#include "platform/dos/vectors.h"
#include "platform/host.h"
#include "platform/keyscript.h"
#include "platform/lines.h"
#include "platform/remote.h"
#include "platform/textscreen.h"

namespace {

struct Press {
  uint16_t code;
  uint8_t  shift;
  bool     fromScript;
};

constexpr int bufferSize = 16;          // the keyboard BIOS holds 16 presses; more are lost
constexpr unsigned pollsPerClockLook = 1024;
constexpr long inputEveryMs = 4;
constexpr long presentFallbackMs = 100;
constexpr int idleWaitMs = 4;

std::mutex bufferLock;                  // host input threads post, the main flow takes
Press buffer[bufferSize];
int bufferHead = 0, bufferCount = 0;    // under bufferLock
std::atomic<int> waiting{0};            // presses in the buffer, for the poll's quick look

// COPY, STOP and the break: counters, so that a signal handler may post them
std::atomic<int> copyPending{0}, stopPending{0}, breakPending{0};
std::atomic<bool> specialPending{false};
std::atomic<bool> quit{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::atomic<uint8_t> lastShift{0};      // shift state of the last key seen, or set by the host
bool lastFromScript = false;            // the last key came from the script: bioskey(2) follows it
bool timerPolling = false;
bool programStarted = false;            // the first poll comes after every refusal start-up can make

unsigned pollsSinceClockLook = 0;
long lastInputMs = -inputEveryMs;
bool presentWanted = false;             // input was taken since the last picture ...
long wantedSinceMs = 0;                 // ... first at this time
uint64_t presentedGeneration = 0;       // the screen as the last picture showed it
bool previousFoundNone = false;         // the poll before found no key ...
uint64_t previousGeneration = 0;        // ... and the screen as it was then

long coarseMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);  // from the vDSO: no system call
  return (long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void presentHost() {
  presentWanted = false;
  presentedGeneration = screenGeneration();
  if (const Host* h = currentHost())
    if (h->present) h->present();
}

void takeHostInput(bool always) {
  long now = coarseMs();
  if (!always && now - lastInputMs < inputEveryMs) return;
  lastInputMs = now;
  noticeStoppedSinks();
  if (const Host* h = currentHost())
    if (h->takeInput) h->takeInput();
  if (!presentWanted) wantedSinceMs = now;
  presentWanted = true;
  if (now - wantedSinceMs >= presentFallbackMs) presentHost();  // no idle poll for so long: show the screen as it stands
}

void push(uint16_t code, uint8_t shift, bool fromScript) {
  {
    std::lock_guard<std::mutex> hold(bufferLock);
    if (bufferCount == bufferSize) return;
    buffer[(bufferHead + bufferCount) % bufferSize] = {code, shift, fromScript};
    ++bufferCount;
    waiting.fetch_add(1, std::memory_order_release);
  }
  if (!fromScript) wakeMainFlow();
}

uint16_t front(bool take) {
  std::lock_guard<std::mutex> hold(bufferLock);
  Press p = buffer[bufferHead];
  if (take) {
    bufferHead = (bufferHead + 1) % bufferSize;
    --bufferCount;
    waiting.fetch_sub(1, std::memory_order_relaxed);
  }
  lastShift.store(p.shift, std::memory_order_relaxed);
  lastFromScript = p.fromScript;
  return p.code;
}

// as the interrupt would: in the main flow, at the poll that finds them
void deliverSpecials() {
  if (!specialPending.exchange(false)) return;
  for (int n = copyPending.exchange(0); n > 0; --n) callInterrupt(0x05);
  startRequestedHardcopy();  // the screen as the interrupt saw it: nothing of the program ran since
  for (int n = stopPending.exchange(0); n > 0; --n) callInterrupt(0x06);
  for (int n = breakPending.exchange(0); n > 0; --n) deliverBreak();
}

bool keyWaiting() { return waiting.load(std::memory_order_acquire) > 0; }

// bioskey(1) without the key: true when a key waits
bool poll() {
  if (specialPending.load(std::memory_order_relaxed)) deliverSpecials();
  if (!keyWaiting()) {
    if (timerPolling || ++pollsSinceClockLook >= pollsPerClockLook) {
      pollsSinceClockLook = 0;
      takeHostInput(false);
      if (specialPending.load(std::memory_order_relaxed)) deliverSpecials();
    }
  }
  if (keyWaiting()) {
    previousFoundNone = false;
    return true;
  }
  uint64_t generation = screenGeneration();
  bool idle = previousFoundNone && generation == previousGeneration;
  previousFoundNone = true;
  previousGeneration = generation;
  if (!idle) return false;
  if (presentWanted || generation != presentedGeneration) presentHost();
  if (keyScriptActive()) {
    keyScriptIdlePoll();
    deliverSpecials();
    if (keyWaiting()) {
      previousFoundNone = false;
      return true;
    }
    // a shot or a special may have written to the screen: the next poll sees it as not idle
  }
  if (remoteWorkWaiting()) {  // remote commands run here, as the script's keys are typed here
    runRemoteAtIdlePoll();
    deliverSpecials();
    if (keyWaiting()) {
      previousFoundNone = false;
      return true;
    }
    return false;            // no wait after work: the next idle poll may sleep
  }
  if (timerPolling) {
    if (const Host* h = currentHost())
      if (h->wait) h->wait(idleWaitMs);
    takeHostInput(true);
    if (presentWanted && screenGeneration() == previousGeneration) presentHost();
    deliverSpecials();
  }
  return false;
}

void waitBriefly() {
  const Host* h = currentHost();
  if (h && h->wait) {
    h->wait(idleWaitMs);
  } else {
    timespec t{0, idleWaitMs * 1000000L};
    nanosleep(&t, nullptr);
  }
  takeHostInput(true);
}

}  // namespace

int bioskey(int command) {
  if (!programStarted) {  // start-up is over: the recordings may now touch their files
    programStarted = true;
    beginLineSinks();
  }
  switch (command) {
    case 0:
      for (;;) {
        if (poll()) return front(true);
        if (quit.load(std::memory_order_relaxed)) return 0;  // nothing will come: let the loop see the quit
        waitBriefly();
      }
    case 1:
      return poll() ? front(false) : 0;
    case 2: {
      const Host* h = currentHost();
      if (h && h->shiftState && !lastFromScript) return h->shiftState();
      return lastShift.load(std::memory_order_relaxed);
    }
    default:
      return 0;
  }
}

void postKey(uint16_t keyCode, uint8_t shift) { push(keyCode, shift, false); }
void postScriptKey(uint16_t keyCode, uint8_t shift) { push(keyCode, shift, true); }

void postSpecial(int key) {  // async-signal-safe: lock-free atomics only
  switch (key) {
    case specialCopy: copyPending.fetch_add(1); break;
    case specialStop: stopPending.fetch_add(1); break;
    case specialBreak: breakPending.fetch_add(1); break;
    default: return;
  }
  specialPending.store(true);
  wakeMainFlow();
}

void postScriptSpecial(int key, uint8_t shift) {
  lastShift.store(shift, std::memory_order_relaxed);
  lastFromScript = true;
  postSpecial(key);
}

void setShiftState(uint8_t shift) { lastShift.store(shift, std::memory_order_relaxed); }
void requestQuit() {
  quit.store(true);
  wakeMainFlow();
}

void wakeMainFlow() {
  if (const Host* h = currentHost())
    if (h->wake) h->wake();
}
bool hostQuitRequested() { return quit.load(std::memory_order_relaxed); }
void setTimerModePolling(bool on) { timerPolling = on; }

void resetKeyboard() {
  {
    std::lock_guard<std::mutex> hold(bufferLock);
    bufferHead = bufferCount = 0;
    waiting.store(0);
  }
  copyPending = stopPending = breakPending = 0;
  specialPending = false;
  quit = false;
  lastShift = 0;
  lastFromScript = false;
  timerPolling = false;
  pollsSinceClockLook = 0;
  lastInputMs = -inputEveryMs;
  presentWanted = false;
  wantedSinceMs = 0;
  presentedGeneration = 0;
  previousFoundNone = false;
  previousGeneration = 0;
  stopKeyScript();
}
