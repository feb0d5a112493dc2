// The headless run's two lines, formatted from what boot gathers; boot writes them.
#include "boot/headlessReport.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// The separator depends on the text built so far, not on the item's index: {"a", "b"} gives "a,
// b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string signalName(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);  //the C library has no name of its own for them
  // The abbreviation comes without its prefix ("TERM" for SIGTERM) and is null for a number the C
  // library doesn't know, which is then printed as a plain number.
  const char* abbreviation = sigabbrev_np(sig);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(sig);
}
}  // namespace

std::string headlessStartLine(const HeadlessStart& s) {
  std::string line = "playing " + (s.files.empty() ? std::string("the start table (no data file)") : s.files);
  if (s.timer) {
    char period[48];
    // snprintf cuts the text to the buffer, so an absurdly long period is shortened, never
    // overrun.
    std::snprintf(period, sizeof period, "/T %.4f ms", s.periodMs);
    line += std::string(", ") + period;
  } else {
    line += ", the software loop (a tick each editor-loop pass)";
  }
  line += "; lines: " + (s.lines.empty() ? std::string("none") : joined(s.lines));
  line += "; recordings: " + (s.recordings.empty() ? std::string("none") : joined(s.recordings));
  // Runs and remote control are left out when empty, while lines and recordings say "none".
  if (!s.runs.empty()) line += "; " + s.runs;
  if (!s.remote.empty()) line += "; remote control at " + s.remote;
  line += "; stop it with kill -TERM " + std::to_string(s.pid) + " (or SIGHUP)";
  return line;
}

std::string headlessEndLine(const HeadlessEnd& e) {
  std::string line = e.signal ? "stopped by " + signalName(e.signal) : std::string("stopped by the error above");
  line += " after " + std::to_string(e.ticks) + (e.ticks == 1 ? " tick" : " ticks");
  // Zero is still printed: signal 15, one timer tick and no loss give "stopped by SIGTERM after 1
  // tick, 0 lost".
  if (e.timer) line += ", " + std::to_string(e.lost) + " lost";
  if (e.runsUsed) line += ", " + std::to_string(e.runs) + (e.runs == 1 ? " run" : " runs") + " played";
  return line;
}
