// 8253 interval timer. Counter 0 (data at 0x71) drives IRQ 0; the control word goes to 0x77.
// Counters 1 and 2 (0x73, 0x75: beeper and serial baud rate) are not wired here.
// A control word for counter 0 stops it until its new count is complete; a complete count
// (count 0 means 65536) starts IRQ 0 at input clock / count.
#include <atomic>
#include "platform/machine/devices.h"
#include "platform/timing.h"

namespace {
std::atomic<const TimerDriver*> driver{nullptr};
uint8_t  control = 0x36;       //counter 0 control word as last written
uint8_t  lowByte = 0;
bool     haveLow = false;      //LSB of a two-byte count written, MSB expected
bool     counting = false;

int accessMode() { return (control >> 4) & 3; }  //1 LSB only, 2 MSB only, 3 LSB then MSB

void startCounting(uint32_t count) {
  if (count == 0) count = 65536;
  counting = true;
  const TimerDriver* d = driver.load();
  if (d && d->start) d->start(count, timerClockHz());
}

void stopCounting() {
  if (!counting) return;
  counting = false;
  const TimerDriver* d = driver.load();
  if (d && d->stop) d->stop();
}
}  // namespace

void setTimerDriver(const TimerDriver* d) { driver.store(d); }

TimerFigures timerFigures() {
  const TimerDriver* d = driver.load();
  return d && d->figures ? d->figures() : TimerFigures{};
}

uint8_t i8253Read(int) { return 0xFF; }  //count read-back is not used

void i8253Write(int port, uint8_t data) {
  if (port == 0x77) {
    if ((data >> 6) != 0) return;        //counters 1 and 2
    if (((data >> 4) & 3) == 0) return;  //counter latch: nothing to read back here
    control = data;
    haveLow = false;
    stopCounting();                      //mode set: the output waits for the new count
    return;
  }
  if (port != 0x71) return;
  switch (accessMode()) {
    case 1: startCounting(data); break;
    case 2: startCounting(uint32_t(data) << 8); break;
    default:
      if (!haveLow) {
        lowByte = data;
        haveLow = true;
        return;
      }
      haveLow = false;
      startCounting(uint32_t(lowByte) | uint32_t(data) << 8);
      break;
  }
}

void i8253Reset() {
  stopCounting();
  control = 0x36;
  haveLow = false;
}
