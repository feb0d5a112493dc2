// Waveforms, time scale, cursor bar and status numbers.
#pragma once
#include <cstdint>

constexpr int graphLeft  = 4;
constexpr int graphRight = 635;

void refreshViews(int16_t skipTraces);   // summary; traces and scale unless skipped; status; cursor bar
void drawWaveforms();
void drawScale();
void drawStatus();
void drawCursorBar();
