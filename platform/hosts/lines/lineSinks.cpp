// The sinks named by the environment. All are opened before any is added, so that a refusal
// ends start-up with nothing half done; their objects live until the process ends.
#include "platform/hosts/lines/lineSinks.h"
#include <cstdio>
#include "platform/hosts/lines/gpioSink.h"
#include "platform/hosts/lines/parportSink.h"
#include "platform/hosts/lines/portLog.h"
#include "platform/hosts/lines/serialSink.h"
#include "platform/hosts/lines/vcdSink.h"
#include "platform/lines.h"

namespace {
constexpr int maxOpened = 5;
LineSink* opened[maxOpened];
int openedCount = 0;

template <class Sink>
bool openOne(Sink* sink, std::string& message) {
  if (sink->open(message) != 0) {
    delete sink;
    return false;
  }
  opened[openedCount++] = sink;
  return true;
}

int refuse(int firstOfThisCall) {
  //release what this call opened: a claimed port, a created file
  for (int i = firstOfThisCall; i < openedCount; ++i) opened[i]->finish(machineNs());
  openedCount = firstOfThisCall;
  return 1;
}
}  // namespace

int openLineSinks(const Config& config, std::string& message) {
  int first = openedCount;
  if (openedCount > 0) return 0;  //once per run
  if (!config.portLog.empty() && !openOne(new PortLogSink(config.portLog), message)) return refuse(first);
  if (!config.vcd.empty() && !openOne(new VcdSink(config.vcd), message)) return refuse(first);
  if (!config.serial.empty() && !openOne(new SerialSink(config.serial), message)) return refuse(first);
  if (!config.parport.empty() && !openOne(new ParportSink(config.parport), message)) return refuse(first);
  if (!config.gpio.empty()) {
    GpioSpec spec;
    if (parseGpioSpec(config.gpio, spec, message) != 0) return refuse(first);
    if (!openOne(new GpioSink(spec), message)) return refuse(first);
  }
  for (int i = first; i < openedCount; ++i) addLineSink(opened[i]);
  return 0;
}

void reportLineSinks() {
  for (int i = 0; i < openedCount; ++i) {
    std::string line = opened[i]->report();
    if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
  }
}
