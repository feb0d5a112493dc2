// What the board puts on the machine's tick paths: a gate before and after each tick and a
// filter on the line writes (the printer latch 0x40, the 8251 command 0x32). Boot sets them
// once, before the timer starts; unset, every tick goes through and every write is taken as
// written. The machine names no feature behind them.
#pragma once
#include <cstdint>

struct TickHooks {
  bool    (*tickBegin)();                        // before a tick, in its context: false = it reaches nothing
  void    (*tickEnd)();                          // after a tick that was let through
  uint8_t (*lineWrite)(int port, uint8_t value); // a write of 0x40 or 0x32: what the device takes
};
void setTickHooks(const TickHooks* hooks);       // before any tick runs; nullptr: none

// the tick paths (IRQ 0 delivery, the software-loop pass, the port bus) call these
bool    tickBegins();
void    tickEnds();
uint8_t lineWritten(int port, uint8_t value);
