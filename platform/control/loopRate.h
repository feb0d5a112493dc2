// The software loop's rate: a tick is one pass of the editor loop, and every tick writes the
// printer data latch, so its writes count the ticks.
#pragma once
#include <cstdint>

struct LoopFigures {
  bool     running;          // the loop ticks: outputs on and no interval timer
  uint64_t ticks;            // since start
  uint64_t elapsedNs;        // from the first tick to the last look
  double   ticksPerSecond;   // over the last second or so; over the whole run before that
};

LoopFigures loopFigures();   // main flow
