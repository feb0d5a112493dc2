// The line monitor below the screen: D0..D4, RTS and DTR over the last seconds with a labelled
// time axis, timer or software-loop figures, sinks. It is fed by every change of the lines, as
// the recorders are, through a lock-free ring that the main flow empties.
#pragma once
#include <cstdint>
#include "platform/hosts/sdl/monitorText.h"
#include "platform/machine/lines.h"

constexpr int monitorWidth  = 640;  // pixels, as wide as the screen
constexpr int monitorHeight = 112;  // pixels below the 640x400 screen: traces, then the time axis
constexpr int monitorLines  = 7;    // D0..D4, RTS, DTR
constexpr int monitorTraceX = 28;   // the first trace column
constexpr int monitorColumns = 300; // trace columns, the newest on the right
constexpr uint64_t monitorColumnNs = 10'000'000;   // 10 ms a column: 3 s of history

uint8_t monitorBits(LineLevels levels);                // bits 0-4 D0..D4, bit 5 RTS, bit 6 DTR
void monitorReset();                                    // forget every change
void monitorListen(bool on);                            // main flow: the tap on the line changes on (window open) or off
void monitorChange(uint64_t ns, uint8_t bits);          // one change of the lines, in time order
bool monitorTakeChanges();                              // main flow: every change the tap gathered since the last call; false: none
bool monitorDue(uint64_t ns);                           // time for a new picture (a few times a second)
uint64_t monitorDueAt();                                // from when monitorDue holds (0: now)
bool monitorDraw(PixelBuffer& buf, uint64_t ns);        // the whole monitor; false when the picture did not change
