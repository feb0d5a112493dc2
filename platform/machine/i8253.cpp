// 8253 interval timer. Counter 0 (data at 0x71) drives IRQ 0; the control word goes to 0x77.
// Counters 1 and 2 (0x73, 0x75: beeper and serial baud rate) are not wired here.
// A control word for counter 0 stops it until its new count is complete; a complete count
// (count 0 means 65536) starts IRQ 0 at input clock / count.
#include <atomic>
#include "platform/machine/devices.h"
#include "platform/machine/timing.h"

namespace {
// Control word, port 0x77: SC1 SC0 RW1 RW0 M2 M1 M0 BCD. The mode and BCD bits are kept as
// written but not acted on: IRQ 0 comes at clock / count in any mode (the program sets mode 3,
// a binary count).
struct ControlWord {
  uint8_t bits;
  int counter() const { return bits >> 6; }         //SC: counter 0..2
  int access() const { return (bits >> 4) & 3; }    //RW: one of the access values below
};
constexpr int latchCount = 0, lsbOnly = 1, msbOnly = 2, lsbThenMsb = 3;

std::atomic<const TimerDriver*> driver{nullptr};
ControlWord control{0x36};     //counter 0 control word as last written: LSB then MSB, mode 3, binary
uint8_t  lowByte = 0;
bool     haveLow = false;      //LSB of a two-byte count written, MSB expected
bool     counting = false;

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
    ControlWord word{data};
    if (word.counter() != 0) return;              //counters 1 and 2
    if (word.access() == latchCount) return;      //counter latch: nothing to read back here
    control = word;
    haveLow = false;
    stopCounting();                      //mode set: the output waits for the new count
    return;
  }
  if (port != 0x71) return;
  switch (control.access()) {
    case lsbOnly: startCounting(data); break;
    case msbOnly: startCounting(uint32_t(data) << 8); break;
    case lsbThenMsb:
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
  control = ControlWord{0x36};
  haveLow = false;
}
