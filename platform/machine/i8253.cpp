// 8253 interval timer, counter 0: control word 0x36 at 0x77, count LSB then MSB at 0x71.
#include <atomic>
#include "platform/machine/devices.h"
#include "platform/timing.h"

namespace {
const TimerDriver* driver = nullptr;
uint8_t  control = 0;
uint8_t  lowByte = 0;
bool     haveLow = false;
}  // namespace

void setTimerDriver(const TimerDriver* d) { driver = d; }

TimerFigures timerFigures() { return driver && driver->figures ? driver->figures() : TimerFigures{}; }

uint8_t i8253Read(int) { return 0xFF; }

void i8253Write(int port, uint8_t data) {
  if (port == 0x77) {
    control = data;
    haveLow = false;
    return;
  }
  if (port != 0x71) return;
  if (!haveLow) {
    lowByte = data;
    haveLow = true;
    return;
  }
  haveLow = false;
  uint32_t count = uint32_t(lowByte) | uint32_t(data) << 8;
  if (count == 0) count = 65536;
  if (driver && driver->start) driver->start(count, timerClockHz());
}

void i8253Reset() {
  control = 0;
  haveLow = false;
}
