// The keyboard poll's pump. The editor loop polls millions of times a second, so a poll that
// finds nothing costs a few loads: no lock, no system call, no clock read. A redraw polls the
// keyboard as it goes (the waveforms' key drain), so presenting only at an idle poll never shows
// one half done; one that keeps the screen busy longer than presentFallbackMs is shown as it
// stands.
#include "platform/control/idlePump.h"

#include <time.h>

#include <cstdint>

#include "platform/control/hardcopy.h"
#include "platform/control/sinkNews.h"
#include "platform/dos/conio.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/textscreen.h"

namespace {

constexpr unsigned pollsPerClockLook = 1024;
constexpr long inputEveryMs = 4;
constexpr long presentFallbackMs = 100;
constexpr int idleWaitMs = 4;
constexpr int maxWorkers = 6;

const IdleWorker* workers[maxWorkers];
int workerCount = 0;

bool timerPolling = false;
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

bool foundKey() {
  previousFoundNone = false;
  return true;
}

bool poll() {
  if (specialsPending()) deliverSpecials();
  if (!keyWaiting()) {
    if (timerPolling || ++pollsSinceClockLook >= pollsPerClockLook) {
      pollsSinceClockLook = 0;
      takeHostInput(false);
      if (specialsPending()) deliverSpecials();
    }
  }
  if (keyWaiting()) return foundKey();
  uint64_t generation = screenGeneration();
  bool idle = previousFoundNone && generation == previousGeneration;
  previousFoundNone = true;
  previousGeneration = generation;
  if (!idle) return false;
  if (presentWanted || generation != presentedGeneration) presentHost();
  for (int i = 0; i < workerCount; ++i) {
    const IdleWorker* w = workers[i];
    if (!w->hasWork()) continue;
    w->run();
    deliverSpecials();
    if (keyWaiting()) return foundKey();
    // a shot or a special may have written to the screen: the next poll sees it as not idle
    if (!w->waitAfter) return false;  // no wait after work: the next idle poll may sleep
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

// start-up is over: the recordings may now touch their files
const KeyboardPump pump{beginLineSinks, poll, waitBriefly, startRequestedHardcopy};

}  // namespace

void installIdlePump() { setKeyboardPump(&pump); }

void addIdleWorker(const IdleWorker* worker) {
  for (int i = 0; i < workerCount; ++i)
    if (workers[i] == worker) return;
  if (workerCount < maxWorkers) workers[workerCount++] = worker;
}

void setTimerModePolling(bool on) { timerPolling = on; }

void resetIdlePump() {
  workerCount = 0;
  timerPolling = false;
  pollsSinceClockLook = 0;
  lastInputMs = -inputEveryMs;
  presentWanted = false;
  wantedSinceMs = 0;
  presentedGeneration = 0;
  previousFoundNone = false;
  previousGeneration = 0;
}
