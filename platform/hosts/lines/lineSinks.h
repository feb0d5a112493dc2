// The output-line sinks named by the environment: serial, parallel, GPIO, VCD, port log.
#pragma once
#include <string>
#include "platform/boot/config.h"

#include "platform/hosts/lines/vcdSink.h"

void describeRecordingsWith(VcdDescribe describe);              // boot, before openLineSinks: the VCD's $comment
int  openLineSinks(const Config& config, std::string& message); // 0 ok, 1 a device would not open (message)
void reportLineSinks();                                          // at exit: what was lost, on standard error
