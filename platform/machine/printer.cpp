// Printer data latch, port 0x40. Reads back the byte last written; power-on 0x00.
#include <atomic>
#include "platform/machine/devices.h"
#include "platform/machine/lineBus.h"

namespace {
std::atomic<uint8_t> latch{0x00};
}

uint8_t printerRead() { return latch.load(std::memory_order_relaxed); }

void printerWrite(uint8_t data) {
  uint8_t before = latch.exchange(data, std::memory_order_relaxed);
  if (before != data) linesChanged(LineLevels{before, i8251CommandByte()}, LineLevels{data, i8251CommandByte()});
}

void printerReset() { latch.store(0x00); }
