// The software-loop tick as the run control lets it through.
#pragma once
#include <cstdint>

void gatedTick(void (*tick)(int16_t reset));  // one editor-loop pass: tick(0) unless the runs hold it
