// Printer data latch, port 0x40. Reads back the byte last written; power-on 0x00.
#include <atomic>
#include "platform/machine/devices.h"
#include "platform/machine/lineBus.h"

namespace {
std::atomic<uint8_t> latch{0x00};
std::atomic<uint64_t> writes{0};   //every tick writes the latch, changed or not
std::atomic<uint64_t> firstWriteNs{0};
}

uint64_t printerLatchWrites() { return writes.load(std::memory_order_relaxed); }
uint64_t printerFirstWriteNs() { return firstWriteNs.load(std::memory_order_relaxed); }

uint8_t printerRead() { return latch.load(std::memory_order_relaxed); }

void printerWrite(uint8_t data) {
  if (writes.fetch_add(1, std::memory_order_relaxed) == 0) firstWriteNs.store(machineNs(), std::memory_order_relaxed);
  //a write of the byte already held moves no line: nothing to store, nobody to tell
  if (latch.load(std::memory_order_relaxed) == data) return;
  latch.store(data, std::memory_order_relaxed);
  latchChanged();
}

void printerReset() {
  latch.store(0x00);
  writes.store(0);
  firstWriteNs.store(0);
}
