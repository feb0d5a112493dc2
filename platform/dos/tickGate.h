// The software-loop tick as the board's gate lets it through.
#pragma once
#include <cstdint>

void gatedTick(void (*tick)(int16_t reset));  // one editor-loop pass: tick(0) unless the runs hold it
