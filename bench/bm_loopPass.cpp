// One editor-loop pass of the software-loop mode: one gatedTick(sequencerTick) and one bioskey(1)
// with no key waiting, on the headless host. With no sink, with the port log and with the
// VCD recorder (both to /dev/null, so the disk does not count), each also as "vs_none", its
// rate over the rate without a sink measured in the same run (passNoSink runs first); and
// during a key script's long ms: wait. passOneStamp is the loop without a sink that reads one
// record's time a pass and records nothing: the best any recording with a time of its own for
// every pass can reach here. The start table changes the
// lines on every tick, the long phase only counts. With the remote interface listening and one
// client connected that says nothing, the pass must cost what it costs without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/benchSockets.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/control/keyscript.h"
#include "platform/control/remote.h"
#include "platform/control/runControl.h"
#include "platform/dos/conio.h"
#include "platform/dos/tickGate.h"
#include "platform/hosts/lines/lineSinks.h"
#include "platform/hosts/none/noneHost.h"
#include "platform/hosts/remote/scpiServer.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"
#include "platform/support/monotonic.h"
#include "remote/remoteSession.h"
#include "tests/support/mainFlow.h"

namespace {
// the gate on the machine's tick paths, as boot wires the board: the path measured is the program's
const bool boardWired = (setTickHooks(&runGate), true);


enum class Sink { none, portLog, vcd };

bool prepare(benchmark::State& state, Sink sink, bool longPhase) {
  resetMachine();
  resetSequencer();
  resetPatternTable();
  resetMainFlow();
  setHost(noneHost());
  if (longPhase) {
    clockMultiplier.store(9998);
    for (int j = 1; j < entryCount; ++j)
      for (int c = 0; c < channelCount; ++c) PatternTable[j][c].store(9998);
  }
  LineSinkConfig config;
  if (sink == Sink::portLog) config.portLog = "/dev/null";
  if (sink == Sink::vcd) config.vcd = "/dev/null";
  std::string message;
  if (openLineSinks(config, message) != 0) {
    state.SkipWithError(message.c_str());
    return false;
  }
  outputEnabled.store(1);
  return true;
}

double noSinkNsPerPass = 0;   // passNoSink's, for the ratios

void runPasses(benchmark::State& state, bool floor = false, bool stamp = false) {
  uint64_t start = monotonicNs();
  for (auto _ : state) {
    gatedTick(sequencerTick);   // the editor loop's pass, as the program makes it
    benchmark::DoNotOptimize(bioskey(1));
    if (stamp) benchmark::DoNotOptimize(recordNs());
  }
  double nsPerPass = double(monotonicNs() - start) / double(std::max<int64_t>(1, state.iterations()));
  state.counters["passes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  if (floor) noSinkNsPerPass = nsPerPass;
  else if (noSinkNsPerPass > 0) state.counters["vs_none"] = noSinkNsPerPass / nsPerPass;
  finishLineSinks();
  resetMachine();
}

void passNoSink(benchmark::State& state) {
  if (prepare(state, Sink::none, false)) runPasses(state, true);
}
void passOneStamp(benchmark::State& state) {
  if (prepare(state, Sink::none, false)) runPasses(state, false, true);
}
void passKeyScriptWait(benchmark::State& state) {
  if (!prepare(state, Sink::none, false)) return;
  std::vector<ScriptWord> words;
  std::string error;
  parseKeyScript("ms:100000000", words, error);   // a day and more: it never ends here
  startKeyScript(std::move(words));
  runPasses(state);
  stopKeyScript();
}
void passNoSinkLongPhase(benchmark::State& state) {
  if (prepare(state, Sink::none, true)) runPasses(state);
}
void passPortLog(benchmark::State& state) {
  if (prepare(state, Sink::portLog, false)) runPasses(state);
}
void passVcd(benchmark::State& state) {
  if (prepare(state, Sink::vcd, false)) runPasses(state);
}
void passVcdLongPhase(benchmark::State& state) {
  if (prepare(state, Sink::vcd, true)) runPasses(state);
}

void passNoSinkSilentClient(benchmark::State& state) {
  if (!prepare(state, Sink::none, false)) return;
  int port = freePort();
  std::string message;
  if (openScpiListeners("127.0.0.1:" + std::to_string(port), message) != 0) {
    state.SkipWithError(message.c_str());
    return;
  }
  installRemoteSessions();
  startScpiServer(0);   // no idle limit: the benchmark's client speaks when it likes
  int client = connectLoopback(port);
  if (client < 0) state.SkipWithError("cannot connect");
  for (int i = 0; i < 1000000 && remoteClientCount() < 1; ++i) bioskey(1);   // the session is open
  runPasses(state);
  state.counters["clients"] = remoteClientCount();
  close(client);
  stopScpiServer();
  resetRemoteSessions();
  resetRemoteLink();
}

}  // namespace

BENCHMARK(passNoSink);
BENCHMARK(passOneStamp);
BENCHMARK(passKeyScriptWait);
BENCHMARK(passNoSinkSilentClient);
BENCHMARK(passNoSinkLongPhase);
BENCHMARK(passPortLog);
BENCHMARK(passVcd);
BENCHMARK(passVcdLongPhase);
BENCHMARK_MAIN();
