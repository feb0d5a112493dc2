// 8259 interrupt controllers, master at 0x00/0x02, slave at 0x08/0x0A.
// IRQ 0 (the interval timer) is the only request line wired here. It reaches vector 08h
// only while its mask bit is clear and no IRQ 0 is in service; 0x20 on 0x00 (non-specific
// end of interrupt) ends the service. One request waits while masked or in service.
// Handlers run on the thread that raises the request, never in the main flow.
#include <atomic>
#include <sched.h>
#include "platform/dos/vectors.h"
#include "platform/machine/devices.h"
#include "platform/machine/i8259.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"

namespace {
std::atomic<uint8_t> masterMask{0x00};
std::atomic<uint8_t> slaveMask{0x00};
std::atomic<bool> inService{false};       //ISR bit 0: set on delivery, cleared by the EOI
std::atomic<bool> requested{false};       //IRR bit 0: the one request that waits
std::atomic<bool> handlerRunning{false};  //a handler is on the processor (the timer thread)
thread_local bool interruptContext = false;

bool deliverable() { return requested.load() && !(masterMask.load() & 0x01) && !inService.load(); }
}  // namespace

uint8_t i8259Read(int port) {
  switch (port) {
    case 0x02: return masterMask.load();
    case 0x0A: return slaveMask.load();
    default: return 0x00;  //IRR/ISR reads are not used
  }
}

void i8259Write(int port, uint8_t data) {
  switch (port) {
    case 0x02:
      masterMask.store(data);
      //once IRQ 0 is masked from the main flow, no IRQ 0 handler is still running
      if ((data & 0x01) && !interruptContext) awaitInterruptHandlers();
      break;
    case 0x0A: slaveMask.store(data); break;
    case 0x00:  //OCW2: non-specific EOI, or the specific EOI of level 0
      if (data == 0x20 || data == 0x60) inService.store(false);
      break;
    default: break;
  }
}

void i8259Reset() {
  masterMask.store(0x00);
  slaveMask.store(0x00);
  inService.store(false);
  requested.store(false);
}

void i8259SetMasks(uint8_t slave, uint8_t master) {
  slaveMask.store(slave);
  masterMask.store(master);
}

// timer thread: one request from the interval timer
void raiseIrq(int irq) {
  if (irq != 0) return;
  requested.store(true);
  deliverPendingIrqs();
}

// timer thread: a handler runs here, on the caller's thread
void deliverPendingIrqs() {
  if (interruptContext) return;  //an EOI inside the handler: the loop below delivers after it
  while (deliverable()) {
    requested.store(false);
    //seq_cst store and fence: a main flow that stored a flag and then found no handler
    //running is seen by every handler that starts after (shutdown's outputEnabled = 0)
    handlerRunning.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    interruptContext = true;
    if (tickBegins()) {  //a tick the board's gate holds reaches no handler and needs no EOI
      inService.store(true);
      callInterrupt(0x08);
      tickEnds();
    }
    interruptContext = false;
    handlerRunning.store(false);
  }
}

bool irqWaiting() { return requested.load(); }

bool inInterruptHandler() { return interruptContext; }

void awaitInterruptHandlers() {
  if (interruptContext) return;
  for (int spins = 0; handlerRunning.load(); ++spins)
    if (spins > 64) sched_yield();  //a tick lasts microseconds; yield if its thread was preempted
}
