// The pulse sequencer: one tick of both channels onto the printer data and 8251 ports.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<int16_t> channelState[2];   // 0 idle, 1 running; reset from the editor
extern int16_t  phaseIndex[2];                 // 0 start delay, 1..139, 140 past the end
extern int32_t  phaseCounter[2];               // ticks left in the phase
extern uint8_t  printerByte;                   // working byte for port 0x40
extern uint8_t  serialCommandByte;             // working byte for port 0x32
extern std::atomic<int16_t> outputEnabled;     // 0: ticks keep both channels idle, touch no port

void sequencerTick(int16_t reset);

void resetSequencer();                         // tests: all state back to zero
