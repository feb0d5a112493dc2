// The board's hooks on the tick paths. Boot sets them before the timer starts and never again,
// so the slot is a plain pointer the timer thread reads without an atomic: an unset hook costs
// no atomic load on the tick path, and a gate that lets every tick through costs what its own
// tickBegin reads.
#include "platform/machine/tickHooks.h"

namespace {
const TickHooks* hooks = nullptr;
}  // namespace

void setTickHooks(const TickHooks* h) { hooks = h; }

bool tickBegins() { return !hooks || hooks->tickBegin(); }

void tickEnds() {
  if (hooks) hooks->tickEnd();
}

uint8_t lineWritten(int port, uint8_t value) { return hooks ? hooks->lineWrite(port, value) : value; }
