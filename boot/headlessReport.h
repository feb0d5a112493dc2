// A headless run (no window, no terminal, no key script) says on standard error what it plays
// when it starts and what it did when it stops: the log of a service has nothing else.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct HeadlessStart {
  std::string files;                    // the data files read, ", " between; empty: none
  bool        timer = false;            // /T: a tick each timer interrupt
  double      periodMs = 0;             //   the period achieved
  std::vector<std::string> lines;       // "serial /dev/ttyUSB0", ...
  std::vector<std::string> recordings;  // "VCD out.vcd", ...
  std::string runs;                     // "armed: a run on each bus trigger", or empty
  std::string remote;                   // ZOTREL_SCPI's endpoints, or empty
  long        pid = 0;
};

struct HeadlessEnd {
  bool     timer = false;
  uint64_t ticks = 0;
  uint64_t lost = 0;
  int      signal = 0;                  // the signal that ended it; 0: none
  bool     runsUsed = false;
  uint64_t runs = 0;                    // runs played whole
};

std::string headlessStartLine(const HeadlessStart& start);  // "playing ZOTREL.DAT, /T 1.0000 ms; ...; stop it with kill -TERM 123"
std::string headlessEndLine(const HeadlessEnd& end);        // "stopped by SIGTERM after 5000 ticks, 0 lost"
