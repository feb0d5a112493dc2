// BIOS work area, segment 0000. Only the system information byte at 0501h is held:
// bit 7 set = 1.9968 MHz interval-timer clock (8 MHz machines), clear = 2.4576 MHz.
#include <atomic>
#include <cstring>
#include "platform/machine/devices.h"

namespace {
std::atomic<uint8_t> systemInfo0501{0x00};
}

void setBiosTimerClock19968(bool on) { systemInfo0501.store(on ? 0x80 : 0x00); }

// the two input clocks of the 8253 as their MHz are written, nothing near them
int timerClockFromText(const char* mhz, bool& clock19968) {
  if (!mhz) return 1;
  if (std::strcmp(mhz, "2.4576") == 0) clock19968 = false;
  else if (std::strcmp(mhz, "1.9968") == 0) clock19968 = true;
  else return 1;
  return 0;
}
uint32_t timerClockHz() { return (systemInfo0501.load() & 0x80) ? 1996800u : 2457600u; }

uint8_t biosAreaRead(unsigned offset) { return offset == 0x0501 ? systemInfo0501.load() : 0x00; }
void biosAreaReset() { systemInfo0501.store(0x00); }
