// Redraw costs: refreshViews after a table change (0) and after a cursor move (1), on the
// start table and the largest table, and the composition of one 640x400 frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/shell.h"
#include "display/screenFrame.h"
#include "display/waveform.h"
#include "pattern/patternTable.h"
#include "platform/conio.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "platform/screen.h"

namespace {
int openHost() { return 0; }
void noop() {}
void noWait(int) {}
const Host benchHost{"bench", openHost, noop, noWait, noop, nullptr, nullptr};

void prepare(bool largest) {
  setHost(&benchHost);
  resetPatternTable();
  if (largest) {
    for (int e = 0; e < entryCount; ++e)
      for (int c = 0; c < channelCount; ++c) PatternTable[e][c].store(heldMax);
    clockMultiplier.store(heldMax);
  }
  cursorCell = 5;
  int driver = PC98, mode = PC98C8;
  initgraph(&driver, &mode, "");
  textmode(0);
  window(1, 1, 80, 25);
  hideFunctionKeyLine();
  _setcursortype(0);
  drawScreen();
}

void refresh(benchmark::State& state, bool largest, int16_t skipTraces) {
  prepare(largest);
  for (auto _ : state) refreshViews(skipTraces);
}

void BM_refreshViews0_start(benchmark::State& s) { refresh(s, false, 0); }
void BM_refreshViews1_start(benchmark::State& s) { refresh(s, false, 1); }
void BM_refreshViews0_largest(benchmark::State& s) { refresh(s, true, 0); }
void BM_refreshViews1_largest(benchmark::State& s) { refresh(s, true, 1); }

void BM_composeScreen(benchmark::State& state) {
  prepare(false);
  std::vector<uint32_t> rgb(screenWidth * screenHeight);
  for (auto _ : state) {
    composeScreen(rgb.data(), true);
    benchmark::DoNotOptimize(rgb.data());
  }
}
}  // namespace

BENCHMARK(BM_refreshViews0_start)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refreshViews1_start)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refreshViews0_largest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_refreshViews1_largest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_composeScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
