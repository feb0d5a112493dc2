// zotrel-render: the VCD that ZOTREL would record for a data file, tick-exact, with no real time.
// The real sequencer runs on a virtual clock: tick k falls at k periods after the timer's start,
// the period being what counter 0 achieves (count / input clock), as the timer thread keeps it.
#include <getopt.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "output/sequencer.h"
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "platform/hosts/lines/vcdSink.h"
#include "platform/hosts/timer/timerThread.h"
#include "platform/machine/devices.h"
#include "platform/machine/lines.h"

namespace {
const char* const usage =
    "usage: zotrel-render [options] DATAFILE\n"
    "  writes the Value Change Dump that ZOTREL /T would record playing DATAFILE\n"
    "  -m, --multiplier N   clock multiplier 1..9999 instead of the file's\n"
    "  -p, --period MS      tick period in ms, 0.1..20.0 (default 10)\n"
    "  -n, --cycles N       whole cycles to record (default 1); the file ends with the\n"
    "                       tick that starts the next one\n"
    "  -t, --ticks N        record exactly N ticks instead\n"
    "  -c, --clock MHZ      timer input clock: 2.4576 or 1.9968 (default ZOTREL_TIMER_CLOCK, else 2.4576)\n"
    "  -o, --output FILE    where the VCD goes (default standard output)\n"
    "  -h, --help           this text\n";

// The only time this program has: main moves it forward tick by tick, and virtualClock hands it to
// whatever reads the machine clock, so nothing waits.
uint64_t virtualNs = 0;
uint64_t virtualClock() { return virtualNs; }
// At namespace scope because describe is passed on as a plain function and can carry no state;
// main fills it before the sink opens.
std::string description;
std::string describe() { return description; }

// Usage mistakes end with status 2; a data file, setting or output that fails ends with 1.
int refuseUsage(const std::string& why) {
  std::fprintf(stderr, "zotrel-render: %s\n%s", why.c_str(), usage);
  return 2;
}

// The digits-only test turns away the signs and leading blanks that strtoull would accept, and the
// 18-digit limit keeps the conversion from overflowing. Both bounds are inclusive; value is
// meaningful only when the result is true.
bool wholeNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& value) {
  if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 18) return false;
  value = std::strtoull(text, nullptr, 10);
  return value >= low && value <= high;
}
}  // namespace

int main(int argc, char** argv) {
  long long multiplier = 0;  // 0: the file's
  long double periodMs = 10.0L;
  // Zero ticks means that cycles decide the end; -t refuses 0, so the two cases can't be confused.
  unsigned long long cycles = 1, ticks = 0;
  bool slowClock = false;
  std::string output = "-";
  // Checked before the options, so a bad value here is refused even when -c is given; a good one
  // is merely the default that -c overwrites.
  if (const char* env = std::getenv("ZOTREL_TIMER_CLOCK"); env && *env && timerClockFromText(env, slowClock) != 0)
    return refuseUsage(std::string("ZOTREL_TIMER_CLOCK: '") + env + "' is neither 2.4576 nor 1.9968");

  static const option options[] = {{"multiplier", required_argument, nullptr, 'm'},
                                   {"period", required_argument, nullptr, 'p'},
                                   {"cycles", required_argument, nullptr, 'n'},
                                   {"ticks", required_argument, nullptr, 't'},
                                   {"clock", required_argument, nullptr, 'c'},
                                   {"output", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  // Silences getopt's own messages; the leading colon in the option string makes a missing value
  // come back as ':' rather than '?', so each gets its own wording.
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":m:p:n:t:c:o:h", options, nullptr)) != -1;) {
    unsigned long long value = 0;
    switch (c) {
      case 'm':
        if (!wholeNumber(optarg, 1, 9999, value)) return refuseUsage(std::string("bad multiplier '") + optarg + "' (1..9999)");
        multiplier = (long long)value;
        break;
      case 'p': {
        char* end = nullptr;
        errno = 0;
        periodMs = std::strtold(optarg, &end);
        // The range is tested in negated form so that "nan", which strtold accepts, is refused
        // too: every comparison with it is false.
        if (end == optarg || *end || errno || !(periodMs >= 0.1L && periodMs <= 20.0L))
          return refuseUsage(std::string("bad period '") + optarg + "' (0.1..20.0 ms)");
        break;
      }
      case 'n':
        if (!wholeNumber(optarg, 1, 1000000000, value)) return refuseUsage(std::string("bad number of cycles '") + optarg + "'");
        cycles = value;
        break;
      case 't':
        if (!wholeNumber(optarg, 1, 100000000000000ull, value)) return refuseUsage(std::string("bad number of ticks '") + optarg + "'");
        ticks = value;
        break;
      case 'c':
        if (timerClockFromText(optarg, slowClock) != 0) return refuseUsage(std::string("bad clock '") + optarg + "' (2.4576 or 1.9968)");
        break;
      case 'o': output = optarg; break;
      case 'h': std::fputs(usage, stdout); return 0;
      case ':': return refuseUsage(std::string("option ") + argv[optind - 1] + " needs a value");
      default: return refuseUsage(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  if (optind != argc - 1) return refuseUsage(optind == argc ? "no data file" : "one data file only");
  const char* dataFile = argv[optind];

  resetPatternTable();
  switch (loadPatternFile(dataFile)) {
    case 0: break;
    case 1: std::fprintf(stderr, "zotrel-render: %s: cannot open: %s\n", dataFile, std::strerror(errno)); return 1;
    case 2: std::fprintf(stderr, "zotrel-render: %s: not a ZOTREL data file\n", dataFile); return 1;
    default: std::fprintf(stderr, "zotrel-render: %s: a number out of range\n", dataFile); return 1;
  }
  // Stored as one less than the multiplier, so 1..9999 becomes 0..9998; the description below adds
  // the one back. It follows the load so that the option wins over the file.
  if (multiplier > 0) clockMultiplier.store(int16_t(multiplier - 1));

  //counter 0 as startIntervalTimer programs it: the count truncated, the period what it gives
  const uint32_t countsPer10ms = slowClock ? 19968 : 24576;
  const uint32_t clockHz = countsPer10ms * 100;
  // At 2.4576 MHz, 10 ms gives 24576 and the longest period, 20 ms, gives 49152, which still fits
  // 16 bits. For 0.1 ms, 245.76 becomes 245, so the description shows 0.0997 ms.
  const uint32_t count = uint16_t((unsigned long)((periodMs / 10.0L) * countsPer10ms));

  setMachineClock(virtualClock);
  char period[64];
  std::snprintf(period, sizeof period, "/T %.4f ms (a tick each timer interrupt)", 1000.0 * double(count) / double(clockHz));
  // realpath allocates its result, hence the free below; when it fails, the name is used as typed.
  char* full = realpath(dataFile, nullptr);
  description = std::string("data file ") + (full ? full : dataFile) + "; " + period + "; clock multiplier " +
                std::to_string(clockMultiplier.load() + 1) + "; started at 0 of zotrel-render's virtual clock";
  std::free(full);
  VcdSink vcd(output, "zotrel-render");
  vcd.describeWith(describe);
  if (const char* v = std::getenv("ZOTREL_VCD_TIMESCALE")) {  //as the program's
    int step = vcdTimescaleOf(v);
    if (step == 0) {
      std::fprintf(stderr, "zotrel-render: ZOTREL_VCD_TIMESCALE=\"%s\": must be 1ns, 10ns, 100ns or 1us (the default)\n", v);
      return 1;
    }
    vcd.stepIs(step);
  }
  std::string message;
  if (vcd.open(message) != 0) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  addLineSink(&vcd);
  beginLineSinks();  //nothing can refuse from here: the file is written
  resetSequencer();
  outputEnabled.store(1);
  unsigned long long started = 0;
  for (uint64_t k = 1;; ++k) {
    // Time moves before the tick runs, so the edges it makes carry this tick's time. Computing
    // from k, not from the previous deadline, keeps rounding from adding up: at the default 10 ms,
    // tick 3 falls at 30000000 ns.
    virtualNs = deadlineNs(0, k, count, clockHz);
    bool d4 = lineLevels().data(4);
    sequencerTick(0);
    if (lineLevels().data(4) != d4) ++started;  //every cycle start inverts D4
    // A tick count, if given, overrides the cycles. Otherwise one cycle needs two starts: the
    // second closes it, and its tick has already been played when the loop ends.
    if (ticks ? k == ticks : started == cycles + 1) break;
  }
  // The report is read only after the sinks have finished, so trouble in the last writes can still
  // turn the exit status into 1.
  finishLineSinks();
  if (!vcd.report().empty()) {
    std::fprintf(stderr, "%s\n", vcd.report().c_str());
    return 1;
  }
  return 0;
}
