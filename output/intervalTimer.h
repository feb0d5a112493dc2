// Timer mode: counter 0 of the 8253 on IRQ 0 (vector 08h), and the 8259 mask handling.
#pragma once
#include <cstdint>
#include "platform/dos/vectors.h"

extern uint16_t countsPer10ms;          // 19968 (1.9968 MHz) or 24576 (2.4576 MHz)
extern uint16_t timerCount;             // reload value of counter 0
extern InterruptHandler savedTimerVector;
extern uint16_t savedIrqMasks;          // slave << 8 | master, as found at the first mask change
extern uint16_t touchedIrqBits;         // IRQs whose mask this program changed

void    startIntervalTimer(long double* periodMs);  // programs the timer, hooks 08h, period := achieved
void    stopIntervalTimer();                        // exit handler
void    timerInterrupt();                           // on vector 08h: one tick, then end of interrupt
int16_t setIrqMask(int16_t irq, int16_t enable);
void    ioDelay(int16_t n);
