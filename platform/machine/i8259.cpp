// 8259 interrupt controllers, master at 0x00/0x02, slave at 0x08/0x0A.
// IRQ 0 reaches vector 08h only while unmasked and not in service; 0x20 on the
// command port ends the interrupt in service.
#include <atomic>
#include "platform/machine/devices.h"
#include "platform/timing.h"
#include "platform/vectors.h"

namespace {
std::atomic<uint8_t> masterMask{0x00};
std::atomic<uint8_t> slaveMask{0x00};
std::atomic<bool> inService{false};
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
    case 0x02: masterMask.store(data); break;
    case 0x0A: slaveMask.store(data); break;
    case 0x00: if (data == 0x20) inService.store(false); break;  //non-specific EOI
    default: break;
  }
}

void i8259Reset() {
  masterMask.store(0x00);
  slaveMask.store(0x00);
  inService.store(false);
}

void raiseIrq(int irq) {
  if (irq != 0) return;
  if (masterMask.load() & 0x01) return;
  bool expected = false;
  if (!inService.compare_exchange_strong(expected, true)) return;
  callInterrupt(0x08);
}

void i8259SetMasks(uint8_t slave, uint8_t master) {
  slaveMask.store(slave);
  masterMask.store(master);
}
