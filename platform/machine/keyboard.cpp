// The keyboard buffer and bioskey. The editor loop polls it millions of times a second, so a
// poll that finds nothing costs a few loads before the pump decides what an empty poll does.
// Presses are posted on the main flow that reads them (host input, the key script, remote
// commands), so the buffer is a plain ring; COPY, STOP and the break may come from a signal
// handler and are counters.
#include "platform/machine/keyboard.h"

#include <time.h>

#include <atomic>

#include "platform/dos/conio.h"
#include "platform/dos/dos.h"
#include "platform/dos/vectors.h"
#include "platform/machine/host.h"

namespace {

struct Press {
  uint16_t code;
  uint8_t  shift;
  bool     fromScript;
};

constexpr int bufferSize = 16;          // the keyboard BIOS holds 16 presses; more are lost

Press buffer[bufferSize];
int bufferHead = 0, bufferCount = 0;

// COPY, STOP and the break: counters, so that a signal handler may post them
std::atomic<int> copyPending{0}, stopPending{0}, breakPending{0};
std::atomic<bool> specialPending{false};
std::atomic<bool> quit{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::atomic<uint8_t> lastShift{0};      // shift state of the last key seen, or set by the host
bool lastFromScript = false;            // the last key came from the script: bioskey(2) follows it

const KeyboardPump* pump = nullptr;
bool programStarted = false;            // the first poll comes after every refusal start-up can make

void push(uint16_t code, uint8_t shift, bool fromScript) {
  if (bufferCount == bufferSize) return;
  buffer[(bufferHead + bufferCount) % bufferSize] = {code, shift, fromScript};
  ++bufferCount;
}

uint16_t front(bool take) {
  Press p = buffer[bufferHead];
  if (take) {
    bufferHead = (bufferHead + 1) % bufferSize;
    --bufferCount;
  }
  lastShift.store(p.shift, std::memory_order_relaxed);
  lastFromScript = p.fromScript;
  return p.code;
}

bool poll() {
  if (pump) return pump->poll();
  if (specialsPending()) deliverSpecials();
  return keyWaiting();
}

void waitBriefly() {
  if (pump) {
    pump->wait();
    return;
  }
  timespec t{0, 4 * 1000000L};
  nanosleep(&t, nullptr);
}

}  // namespace

bool keyWaiting() { return bufferCount > 0; }
bool specialsPending() { return specialPending.load(std::memory_order_relaxed); }

// as the interrupt would: in the main flow, at the poll that finds them
void deliverSpecials() {
  if (!specialPending.exchange(false)) return;
  for (int n = copyPending.exchange(0); n > 0; --n) callInterrupt(0x05);
  if (pump && pump->afterCopy) pump->afterCopy();  // nothing of the program ran since
  for (int n = stopPending.exchange(0); n > 0; --n) callInterrupt(0x06);
  for (int n = breakPending.exchange(0); n > 0; --n) deliverBreak();
}

int bioskey(int command) {
  if (!programStarted) {
    programStarted = true;
    if (pump && pump->start) pump->start();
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

void postSpecial(int key) {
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
void setKeyboardPump(const KeyboardPump* p) { pump = p; }

void resetKeyboard() {
  bufferHead = bufferCount = 0;
  copyPending = stopPending = breakPending = 0;
  specialPending = false;
  quit = false;
  lastShift = 0;
  lastFromScript = false;
  programStarted = false;
}
