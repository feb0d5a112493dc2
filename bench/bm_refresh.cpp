// Redraw costs: refreshViews after a table change (0) and after a cursor move (1), on the
// start table and the largest table, and the composition of one 640x400 frame.
#include <benchmark/benchmark.h>

#include "bench/benchScreen.h"

#include <vector>

#include "app/shell.h"
#include "display/screenFrame.h"
#include "display/waveform.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/screen.h"

namespace {
void prepare(bool largest) { prepareScreen(largest, 5); }

// The library may call a benchmark several times while it settles on an iteration count, so each
// call prepares the screen afresh. This happens before the loop, where the clock is not yet
// running.
void refresh(benchmark::State& state, bool largest, int16_t skipTraces) {
  prepare(largest);
  // The loop changes neither table nor cursor between passes, so every pass asks for the same
  // redraw.
  for (auto _ : state) refreshViews(skipTraces);
}

void BM_refreshViews0_start(benchmark::State& s) { refresh(s, false, 0); }
void BM_refreshViews1_start(benchmark::State& s) { refresh(s, false, 1); }
void BM_refreshViews0_largest(benchmark::State& s) { refresh(s, true, 0); }
void BM_refreshViews1_largest(benchmark::State& s) { refresh(s, true, 1); }

void BM_composeScreen(benchmark::State& state) {
  prepare(false);
  // One 32-bit value per pixel, 640 * 400 = 256000 in all, allocated once so that the allocation
  // stays out of the timing.
  std::vector<uint32_t> rgb(screenWidth * screenHeight);
  for (auto _ : state) {
    composeScreen(rgb.data(), true);
    // Makes the buffer's address count as used, as nothing here reads the pixels.
    benchmark::DoNotOptimize(rgb.data());
  }
}
}  // namespace

// The unit changes only how times are printed.
BENCHMARK(BM_refreshViews0_start)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refreshViews1_start)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refreshViews0_largest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refreshViews1_largest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_composeScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
