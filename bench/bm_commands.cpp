// From a key's arrival to the end of its command's redraw: the key is posted, the poll finds
// it, the entry field passes it on and the command runs with its redraw. A cursor move
// redraws two cells, the status and the cursor bar; a value step also the traces and scale.
#include <benchmark/benchmark.h>

#include "bench/benchScreen.h"

#include "app/commandKeys.h"
#include "app/numericEntry.h"
#include "app/shell.h"
#include "display/screenFrame.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"

namespace {
void prepare(bool largest) { prepareScreen(largest, 45); }

// one editor-loop pass that finds the key, as the loop does it
void keyToRedraw(uint16_t key) {
  postKey(key, 0);
  while (bioskey(1) == 0) {
  }
  uint16_t code = uint16_t(bioskey(0));
  int16_t channel = cursorCell / 140, entry = cursorCell % 140;
  if (numericEntryKey(uint8_t(code & 0xFF)) == 2) runCommandKey(code >> 8, channel, entry);
}

void run(benchmark::State& state, bool largest, uint16_t first, uint16_t second) {
  prepare(largest);
  for (auto _ : state) {
    keyToRedraw(first);   // there and back, so the table and cursor stay in range
    keyToRedraw(second);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

constexpr uint16_t keyRight = 0x3C00, keyLeft = 0x3B00, rollUp = 0x3600, rollDown = 0x3700;
void BM_cursorMove_start(benchmark::State& s) { run(s, false, keyRight, keyLeft); }
void BM_cursorMove_largest(benchmark::State& s) { run(s, true, keyRight, keyLeft); }
void BM_valueStep_start(benchmark::State& s) { run(s, false, rollUp, rollDown); }
void BM_valueStep_largest(benchmark::State& s) { run(s, true, rollDown, rollUp); }
}  // namespace

BENCHMARK(BM_cursorMove_start)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cursorMove_largest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_valueStep_start)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_valueStep_largest)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
