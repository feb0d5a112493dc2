// The port bus: every access goes to one device; unknown ports read 0xFF and ignore writes.
#include <atomic>
#include <ctime>
#include "platform/dos/ports.h"
#include "platform/machine/devices.h"
#include "platform/machine/i8259.h"
#include "platform/machine/lineBus.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"

namespace {
std::atomic<PortLogFn> portLog{nullptr};

//the timer thread's own: when its tick first wrote a line port (lateness is measured there)
thread_local bool stampArmed = false;
thread_local uint64_t stampNs = 0;

inline void stampLineWrite(int port) {
  if (!stampArmed || (port != 0x40 && port != 0x32)) return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  stampNs = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
  stampArmed = false;
}

inline void logAccess(bool out, int port, uint8_t value) {
  PortLogFn log = portLog.load(std::memory_order_relaxed);
  if (log && !holdPortAccess(out, port & 0xFF, value)) log(machineNs(), out, port & 0xFF, value);
}
}  // namespace

void setPortLog(PortLogFn log) { portLog.store(log); }

PortLogFn portLogFn() { return portLog.load(std::memory_order_relaxed); }

void armPortWriteStamp() {
  stampArmed = true;
  stampNs = 0;
}

uint64_t takePortWriteStamp() {
  stampArmed = false;
  return stampNs;
}

uint8_t inportb(int port) {
  uint8_t value = 0xFF;
  switch (port & 0xFFFF) {
    case 0x40: value = printerRead(); break;
    case 0x71: case 0x73: case 0x75: case 0x77: value = i8253Read(port); break;
    case 0x00: case 0x02: case 0x08: case 0x0A: value = i8259Read(port); break;
    default: break;
  }
  logAccess(false, port, value);
  return value;
}

void outportb(int port, uint8_t value) {
  awaitInterruptHandlers();  //the main flow writes between interrupt handlers, never during one
  stampLineWrite(port & 0xFFFF);
  logAccess(true, port, value);
  switch (port & 0xFFFF) {
    case 0x40: printerWrite(lineWritten(0x40, value)); break;  //the board's filter says what the latch takes
    case 0x32: i8251Write(lineWritten(0x32, value)); break;
    case 0x71: case 0x73: case 0x75: case 0x77: i8253Write(port, value); break;
    case 0x00: case 0x02: case 0x08: case 0x0A: i8259Write(port, value); break;
    default: break;
  }
}

uint8_t peekb(unsigned segment, unsigned offset) {
  //only segment 0000 holds anything: the BIOS work area
  return segment == 0 ? biosAreaRead(offset) : 0xFF;
}

void resetMachine() {
  setPortLog(nullptr);
  finishLineSinks();
  beginLineSinks();  //a machine reset for a test runs: what it records is written
  setMachineClock(nullptr);
  printerReset();
  i8251Reset();
  i8253Reset();
  i8259Reset();
  biosAreaReset();
}
