// The output-line sinks named by the environment: serial, parallel, GPIO, VCD, port log.
#pragma once
#include <string>
#include "platform/boot/config.h"

int  openLineSinks(const Config& config, std::string& message); // 0 ok, 1 a device would not open (message)
void reportLineSinks();                                          // at exit: what was lost, on standard error
int  startInputWatch();                                          // watchers for the serial and GPIO sinks' inputs; 0 ok
bool serialSinkOpen();                                           // ZOTREL_SERIAL is open: its modem inputs can trigger
bool gpioTrigOpen();                                             // ZOTREL_GPIO has a trig line
