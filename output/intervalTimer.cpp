// Timer mode: counter 0 of the 8253 interrupts on IRQ 0 (vector 08h) every timerPeriodMs,
// and each interrupt is one sequencer tick. The 8259 mask bits are saved at the first change
// and IRQ 0's is put back at exit.
#include "output/intervalTimer.h"
#include <cstdlib>
#include "output/sequencer.h"
#include "platform/dos/ports.h"

uint16_t countsPer10ms = 0;
uint16_t timerCount = 0;
InterruptHandler savedTimerVector = nullptr;
uint16_t savedIrqMasks = 0;
uint16_t touchedIrqBits = 0;

void ioDelay(int16_t n) {
  volatile int16_t left = n;  //an empty countdown the compiler keeps
  while (left > 0) left = left - 1;
}

int16_t setIrqMask(int16_t irq, int16_t enable) {
  if (touchedIrqBits == 0) {
    uint8_t slave = inportb(0x0A);
    uint8_t master = inportb(0x02);
    savedIrqMasks = uint16_t(slave * 256 + master);
  }
  touchedIrqBits |= uint16_t(1u << irq);
  int port = irq < 8 ? 0x02 : 0x0A;
  uint8_t bit = uint8_t(1u << (irq < 8 ? irq : irq - 8));
  uint8_t mask = inportb(port);
  if (enable == 0)
    mask |= bit;
  else
    mask &= uint8_t(~bit);
  outportb(port, mask);
  return 0;
}

// timer thread: the IRQ 0 handler; it runs between the main flow's steps, as an interrupt does
void timerInterrupt() {
  sequencerTick(0);
  outportb(0x00, 0x20);  //non-specific end of interrupt, after the tick
}

void startIntervalTimer(long double* periodMs) {
  countsPer10ms = (peekb(0x0000, 0x0501) & 0x80) ? 19968 : 24576;
  long double counts = (*periodMs / 10.0L) * countsPer10ms;
  timerCount = uint16_t(static_cast<unsigned long>(counts));  //truncated toward zero, low 16 bits
  *periodMs = timerCount * 10.0L / countsPer10ms;
  setIrqMask(0, 0);
  savedTimerVector = getvect(0x08);
  outportb(0x77, 0x36);  //counter 0, LSB then MSB, mode 3, binary
  ioDelay(4);
  outportb(0x71, uint8_t(timerCount & 0xFF));
  ioDelay(4);
  outportb(0x71, uint8_t(timerCount >> 8));
  ioDelay(4);
  setvect(0x08, timerInterrupt);
  std::atexit(stopIntervalTimer);
  setIrqMask(0, 1);
}

void stopIntervalTimer() {
  setIrqMask(0, 0);
  setvect(0x08, savedTimerVector);
  setIrqMask(0, (savedIrqMasks & 0x01) ? 0 : 1);
  touchedIrqBits &= uint16_t(~1u);
}
