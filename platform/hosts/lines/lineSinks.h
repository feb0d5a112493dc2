// The output-line sinks named by the environment: serial, parallel, GPIO, VCD, port log.
#pragma once
#include <cstdint>
#include <string>

#include "platform/hosts/lines/vcdSink.h"

struct LineSinkConfig {              // where the lines go; an empty name: not used
  std::string serial;                // ZOTREL_SERIAL: tty device, RTS/DTR follow 0x32
  std::string parport;               // ZOTREL_PARPORT: ppdev device, data lines follow 0x40
  std::string gpio;                  // ZOTREL_GPIO: /dev/gpiochipN:offset=line,...
  std::string vcd;                   // ZOTREL_VCD: Value Change Dump file
  std::string portLog;               // ZOTREL_PORTLOG: every port access
  uint64_t recordMax = 0;            // ZOTREL_RECORD_MAX: the most bytes of each recording; 0 = no limit
  int vcdStepNs = 1000;              // ZOTREL_VCD_TIMESCALE: the VCD's step
  bool vcdGtkw = false;              // ZOTREL_VCD_GTKW: a GTKWave save file beside it
};

int  openLineSinks(const LineSinkConfig& config, std::string& message); // 0 ok, 1 a device would not open (message)
void describeRecordingsWith(VcdDescribe describe);              // boot, before openLineSinks: the VCD's $comment
void reportLineSinks();                                          // at exit: what was lost, on standard error
int  startInputWatch();                                          // watchers for the serial and GPIO sinks' inputs; 0 ok
bool serialSinkOpen();                                           // ZOTREL_SERIAL is open: its modem inputs can trigger
bool gpioTrigOpen();                                             // ZOTREL_GPIO has a trig line
