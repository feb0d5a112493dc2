// One sequencer tick on the port bus with no line sink: a phase change on every tick (the
// start table), a long phase (counting only), a cycle start on every tick, and the port log on.
#include <benchmark/benchmark.h>

#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/control/runControl.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"

namespace {
// the gate on the machine's tick paths, as boot wires the board: the path measured is the program's
const bool boardWired = (setTickHooks(&runGate), true);

void prepare() {
  resetMachine();
  resetSequencer();
  resetPatternTable();
  outputEnabled.store(1);
}

void runTicks(benchmark::State& state) {
  for (auto _ : state) sequencerTick(0);
  state.counters["ticks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  resetMachine();
}

void tickStartTable(benchmark::State& state) {
  prepare();
  runTicks(state);
}

void tickLongPhase(benchmark::State& state) {
  prepare();
  clockMultiplier.store(9998);
  for (int j = 1; j < entryCount; ++j)
    for (int c = 0; c < channelCount; ++c) PatternTable[j][c].store(9998);
  runTicks(state);
}

void tickCycleStartEveryTick(benchmark::State& state) {
  prepare();
  PatternTable[1][0].store(-1);
  PatternTable[1][1].store(-1);
  runTicks(state);
}

void ignoreAccess(uint64_t, bool, int, uint8_t) {}

void tickWithPortLog(benchmark::State& state) {
  prepare();
  setPortLog(ignoreAccess);
  runTicks(state);
}
}  // namespace

BENCHMARK(tickStartTable);
BENCHMARK(tickLongPhase);
BENCHMARK(tickCycleStartEveryTick);
BENCHMARK(tickWithPortLog);
BENCHMARK_MAIN();
