// The sinks named by the environment. All are opened before any is added, so that a refusal
// ends start-up with nothing half done: devices first (the likeliest to refuse), then the files.
// Their objects live until the process ends.
#include "platform/hosts/lines/lineSinks.h"
#include <cstdio>
#include <functional>
#include <vector>
#include "platform/hosts/lines/gpioSink.h"
#include "platform/hosts/lines/parportSink.h"
#include "platform/hosts/lines/portLog.h"
#include "platform/hosts/lines/serialSink.h"
#include "platform/hosts/lines/triggerWatch.h"
#include "platform/hosts/lines/vcdSink.h"
#include "platform/machine/lines.h"
#include "platform/support/visibleText.h"

namespace {
std::vector<LineSink*> opened;  // for the report at exit
SerialSink* serialOpened = nullptr;  // the input watchers' ports
GpioSink* gpioOpened = nullptr;
VcdDescribe describe = nullptr;

struct Pending {
  LineSink* sink;
  std::function<void()> release;  // undo the open without moving a line
};

template <class Sink>
bool openOne(Sink* sink, std::vector<Pending>& pending, std::string& message) {
  if (sink->open(message) != 0) {
    delete sink;
    return false;
  }
  pending.push_back({sink, [sink] { sink->release(); }});
  return true;
}

int refuse(std::vector<Pending>& pending) {
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    it->release();
    delete it->sink;  //never added: nobody else holds it
  }
  return 1;
}
}  // namespace

int openLineSinks(const LineSinkConfig& config, std::string& message) {
  std::vector<Pending> pending;
  GpioWiring wiring;
  if (!config.gpio.empty() && parseGpioWiring(config.gpio, wiring, message) != 0) return 1;
  SerialSink* serial = config.serial.empty() ? nullptr : new SerialSink(config.serial);
  if (serial && !openOne(serial, pending, message)) return refuse(pending);
  if (!config.parport.empty() && !openOne(new ParportSink(config.parport), pending, message)) return refuse(pending);
  GpioSink* gpio = config.gpio.empty() ? nullptr : new GpioSink(wiring);
  if (gpio && !openOne(gpio, pending, message)) return refuse(pending);
  VcdSink* vcd = config.vcd.empty() ? nullptr : new VcdSink(config.vcd);
  if (vcd) vcd->limitTo(config.recordMax);
  if (vcd) vcd->stepIs(config.vcdStepNs);
  if (vcd && config.vcdGtkw) vcd->saveFileBeside();
  if (vcd && !openOne(vcd, pending, message)) return refuse(pending);
  PortLogSink* portLog = config.portLog.empty() ? nullptr : new PortLogSink(config.portLog);
  if (portLog) portLog->limitTo(config.recordMax);
  if (portLog && !openOne(portLog, pending, message)) return refuse(pending);
  for (const Pending& p : pending) {
    addLineSink(p.sink);
    opened.push_back(p.sink);
  }
  serialOpened = serial;
  gpioOpened = gpio;
  if (vcd) {
    vcd->describeWith(describe);
    vcd->startWriter();
  }
  if (portLog) portLog->startWriter();
  return 0;
}

void describeRecordingsWith(VcdDescribe d) { describe = d; }

int startInputWatch() {
  if (startSerialWatch(serialOpened) != 0) return 1;
  return startGpioWatch(gpioOpened);
}

bool serialSinkOpen() { return serialOpened != nullptr; }
bool gpioTrigOpen() { return gpioOpened && gpioOpened->trigOffset() >= 0; }

void reportLineSinks() {
  for (LineSink* sink : opened) {
    std::string news = sink->news();  //not yet told: the run ended first
    if (!news.empty()) std::fprintf(stderr, "zotrel: %s\n", visibleText(news).c_str());
    std::string line = sink->report();
    if (!line.empty()) std::fprintf(stderr, "%s\n", visibleText(line).c_str());  //names the device as the environment gave it
  }
}
