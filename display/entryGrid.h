// The 280 numeric cells of the entry grid.
#pragma once
#include <cstdint>

void drawCell(int16_t cell, int16_t highlight);   // highlighted only if cell == cursorCell
void drawAllCells();
