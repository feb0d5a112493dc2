// The software-loop tick through the board's gate on the machine's tick paths.
#include "platform/dos/tickGate.h"
#include "platform/machine/lines.h"
#include "platform/machine/tickHooks.h"

void gatedTick(void (*tick)(int16_t)) {
  if (!tickBegins()) return;
  passBegins();
  tick(0);
  passEnds();
  tickEnds();
}
