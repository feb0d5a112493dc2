// The cost of one port write on its way out: the bare latch, each sink when nothing changed and
// when a line changed (the device sinks behind a fake kernel, the VCD to a file), the port log,
// and a whole tick from IRQ 0 to the sinks.
#include <benchmark/benchmark.h>
#include "platform/hosts/lines/portLogFormat.h"
#include "platform/hosts/lines/vcdFormat.h"
#include <cstdio>
#include <string>
#include <unistd.h>
#include "output/intervalTimer.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/control/runControl.h"
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/hosts/lines/gpioSink.h"
#include "platform/hosts/lines/kernelSeam.h"
#include "platform/hosts/lines/parportSink.h"
#include "platform/hosts/lines/portLog.h"
#include "platform/hosts/lines/serialSink.h"
#include "platform/hosts/lines/vcdSink.h"
#include "platform/machine/i8259.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"

namespace {
// the gate on the machine's tick paths, as boot wires the board: the path measured is the program's
const bool boardWired = (setTickHooks(&runGate), true);

int fakeOpen(const char*, int) { return 100; }
int fakeIoctl(int, unsigned long, void*) { return 0; }
int fakeClose(int) { return 0; }
const KernelCalls fake{fakeOpen, fakeIoctl, fakeClose};

std::string scratch(const char* name) { return "/tmp/zotrel-bench-" + std::to_string(getpid()) + "-" + name; }

// ports: the tick's two writes; changed: every write moves a line the sink carries
void writeLoop(benchmark::State& state, bool changed) {
  uint8_t printer[2] = {0xF9, changed ? uint8_t(0xE6) : uint8_t(0xF9)};
  uint8_t command[2] = {0x25, changed ? uint8_t(0x07) : uint8_t(0x25)};
  unsigned i = 0;
  for (auto _ : state) {
    outportb(0x40, printer[i & 1]);
    outportb(0x32, command[i & 1]);
    ++i;
  }
  state.SetItemsProcessed(state.iterations() * 2);  // port writes
  state.counters["ns/write"] = benchmark::Counter(double(state.iterations()) * 2,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Make>
void withSink(benchmark::State& state, Make make, bool changed) {
  resetMachine();
  setKernelCalls(&fake);
  std::string message;
  auto* sink = make();
  if (sink->open(message) != 0) {
    state.SkipWithError(message.c_str());
    delete sink;
    return;
  }
  addLineSink(sink);
  writeLoop(state, changed);
  resetMachine();
  delete sink;
  setKernelCalls(nullptr);
}

void BM_NoSink(benchmark::State& state) {
  resetMachine();
  writeLoop(state, state.range(0) != 0);
}
BENCHMARK(BM_NoSink)->ArgName("changed")->Arg(0)->Arg(1);

void BM_Serial(benchmark::State& state) {
  withSink(state, [] { return new SerialSink("/dev/ttyFAKE"); }, state.range(0) != 0);
}
BENCHMARK(BM_Serial)->ArgName("changed")->Arg(0)->Arg(1);

void BM_Parport(benchmark::State& state) {
  withSink(state, [] { return new ParportSink("/dev/parportFAKE"); }, state.range(0) != 0);
}
BENCHMARK(BM_Parport)->ArgName("changed")->Arg(0)->Arg(1);

void BM_Gpio(benchmark::State& state) {
  GpioWiring wiring;
  std::string message;
  parseGpioWiring("/dev/gpiochipFAKE:17=d0,27=d1,22=rts,23=dtr,24=d4", wiring, message);
  withSink(state, [&] { return new GpioSink(wiring); }, state.range(0) != 0);
}
BENCHMARK(BM_Gpio)->ArgName("changed")->Arg(0)->Arg(1);

void BM_Vcd(benchmark::State& state) {
  std::string path = scratch("lines.vcd");
  withSink(state, [&] { return new VcdSink(path); }, state.range(0) != 0);
  std::remove(path.c_str());
}
BENCHMARK(BM_Vcd)->ArgName("changed")->Arg(0)->Arg(1);

void BM_AllFourSinks(benchmark::State& state) {
  resetMachine();
  setKernelCalls(&fake);
  GpioWiring wiring;
  std::string message;
  parseGpioWiring("/dev/gpiochipFAKE:17=d0,27=d1,22=rts,23=dtr,24=d4", wiring, message);
  std::string path = scratch("all.vcd");
  SerialSink serial("/dev/ttyFAKE");
  ParportSink parport("/dev/parportFAKE");
  GpioSink gpio(wiring);
  VcdSink vcd(path);
  serial.open(message);
  parport.open(message);
  gpio.open(message);
  vcd.open(message);
  for (LineSink* sink : {(LineSink*)&serial, (LineSink*)&parport, (LineSink*)&gpio, (LineSink*)&vcd}) addLineSink(sink);
  writeLoop(state, state.range(0) != 0);
  resetMachine();
  setKernelCalls(nullptr);
  std::remove(path.c_str());
}
BENCHMARK(BM_AllFourSinks)->ArgName("changed")->Arg(0)->Arg(1);

void BM_PortLog(benchmark::State& state) {  // every access logged, changed or not
  resetMachine();
  std::string path = scratch("ports.log");
  PortLogSink log(path);
  std::string message;
  if (log.open(message) != 0) {
    state.SkipWithError(message.c_str());
    return;
  }
  addLineSink(&log);
  writeLoop(state, state.range(0) != 0);
  resetMachine();
  std::remove(path.c_str());
}
BENCHMARK(BM_PortLog)->ArgName("changed")->Arg(0)->Arg(1);

// One timer interrupt: IRQ 0, vector 08h, the tick (both channels empty: every tick starts a
// cycle and moves D4), end of interrupt; the sink notes how long after raiseIrq it was told.
struct Stopwatch : LineSink {
  const char* name() const override { return "stopwatch"; }
  void change(uint64_t ns, LineLevels, LineLevels) override {
    if (raisedAt) {
      total += ns - raisedAt;
      ++count;
      raisedAt = 0;
    }
  }
  uint64_t raisedAt = 0, total = 0, count = 0;
};

void BM_TickToLineWrite(benchmark::State& state) {
  resetMachine();
  resetPatternTable();
  resetSequencer();
  PatternTable[1][0].store(-1);  // REPT marks at entry 1: empty sequences
  PatternTable[1][1].store(-1);
  setKernelCalls(&fake);
  std::string message;
  ParportSink parport("/dev/parportFAKE");
  parport.open(message);
  Stopwatch watch;
  addLineSink(&parport);
  addLineSink(&watch);
  InterruptHandler saved = getvect(0x08);
  setvect(0x08, timerInterrupt);
  outputEnabled.store(1);
  for (auto _ : state) {
    watch.raisedAt = machineNs();
    raiseIrq(0);
  }
  outputEnabled.store(0);
  setvect(0x08, saved);
  state.counters["ns_irq_to_sink"] = watch.count ? double(watch.total) / double(watch.count) : 0.0;
  resetMachine();
  setKernelCalls(nullptr);
}
BENCHMARK(BM_TickToLineWrite);
}  // namespace

// The recorders' threads alone: a record's text from its formatter, the software loop's changes
// (every pass a few wires, 60 ns apart) and accesses; the text handed on every 4 KiB. What the
// thread must keep up with: one record a pass.
void BM_VcdFormatRecord(benchmark::State& state) {
  VcdFormat format;
  format.stepIs(int(state.range(0)));
  format.start(LineLevels{0, 0});
  std::string text;
  format.header(text);
  static const uint8_t bytes[] = {0xF9, 0xF3, 0xF6, 0xE9, 0xE3, 0xE6};
  uint64_t ns = 1000000000, n = 0;
  for (auto _ : state) {
    format.add(LineChange{ns += 60, LineLevels{bytes[n++ % 6], uint8_t(n & 1 ? 0x25 : 0x27)}}, text);
    if (text.size() >= 4096) text.clear();
  }
  state.counters["records/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VcdFormatRecord)->ArgName("step_ns")->Arg(1)->Arg(1000);

void BM_PortLogFormatRecord(benchmark::State& state) {
  PortLogFormat format;
  std::string text;
  uint64_t ns = 1000000000;
  for (auto _ : state) {
    format.add(PortAccess{ns += 20, 0x40, uint8_t(ns), true}, text);
    if (text.size() >= 4096) text.clear();
  }
  state.counters["records/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PortLogFormatRecord);

BENCHMARK_MAIN();
