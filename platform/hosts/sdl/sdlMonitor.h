// The line monitor below the screen: D0..D4, RTS and DTR over the last seconds, timer figures, sinks.
#pragma once
#include <cstdint>
#include "platform/hosts/sdl/monitorText.h"
#include "platform/lines.h"

constexpr int monitorWidth  = 640;  // pixels, as wide as the screen
constexpr int monitorHeight = 96;   // pixels below the 640x400 screen
constexpr int monitorLines  = 7;    // D0..D4, RTS, DTR

uint8_t monitorBits(LineLevels levels);                // bits 0-4 D0..D4, bit 5 RTS, bit 6 DTR
void monitorReset();                                    // forget every sample
void monitorSample(uint64_t ns, uint8_t bits);          // one look at the lines (every input take)
void monitorSampleNow();                                // the device models' levels at machineNs()
bool monitorDue(uint64_t ns);                           // time for a new picture (a few times a second)
bool monitorDraw(PixelBuffer& buf, uint64_t ns);        // the whole monitor; false when the picture did not change
