// BIOS work area. 0000:0501 bit 7: 1 = 1.9968 MHz timer clock, 0 = 2.4576 MHz.
#include "platform/machine/devices.h"

namespace {
uint8_t systemInfo0501 = 0x00;
}

void setBiosTimerClock19968(bool on) { systemInfo0501 = on ? 0x80 : 0x00; }
uint32_t timerClockHz() { return (systemInfo0501 & 0x80) ? 1996800u : 2457600u; }

uint8_t biosAreaRead(unsigned offset) { return offset == 0x0501 ? systemInfo0501 : 0x00; }
void biosAreaReset() { systemInfo0501 = 0x00; }
