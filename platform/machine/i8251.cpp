// 8251 USART command register, port 0x32. Only the modem-control bits leave the machine:
// DTR is bit 1, RTS bit 5. Mode/command sequencing of a real 8251 plays no part here.
#include <atomic>
#include "platform/machine/devices.h"
#include "platform/machine/lineBus.h"

namespace {
std::atomic<uint8_t> command{0x00};
}

uint8_t i8251CommandByte() { return command.load(std::memory_order_relaxed); }

void i8251Write(uint8_t data) {
  //the same command again changes no modem line
  if (command.load(std::memory_order_relaxed) == data) return;
  command.store(data, std::memory_order_relaxed);
  latchChanged();
}

void i8251Reset() { command.store(0x00); }
