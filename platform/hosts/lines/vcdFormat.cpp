// The VCD's text.
#include "platform/hosts/lines/vcdFormat.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
constexpr int wireCount = 13;
constexpr int rtsWire = 8, dtrWire = 9, cycleWire = 10, ch1Wire = 11, ch2Wire = 12;
constexpr char wireId[wireCount] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'r', 't', 'y', 'A', 'B'};
const char* const wireName[wireCount] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "rts", "dtr", "cycle",
                                         "ch1", "ch2"};
constexpr unsigned lineWires = (1u << cycleWire) - 1;   // d0..d7, rts, dtr: what the latches carry
constexpr unsigned d4Bit = 1u << 4;
constexpr int64_t cycleMarkNs = 1000;   // the cycle wire's pulse
constexpr uint8_t idlePrinterByte = 0x00;  // the idle levels every line low: no tick writes it (a tick sets D5..D7)

// ch1 and ch2 are wires of their own with the values of d0 and d1 (positive logic): a reader
// that gave them d0's and d1's identifiers would show them in some viewers and not in others
unsigned wiresOf(LineLevels now) {
  unsigned bits = now.printer;
  bits |= (now.printer & 1u) << ch1Wire | (now.printer >> 1 & 1u) << ch2Wire;
  if (now.rts()) bits |= 1u << rtsWire;
  if (now.dtr()) bits |= 1u << dtrWire;
  return bits;
}

// a record's text is made in a buffer of the formatter's own and appended to the output once
char* putTime(char* at, uint64_t t) {
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  int digits = 1;
  for (uint64_t rest = t; rest >= 10; rest /= 10) ++digits;
  *at = '#';
  char* end = at + 1 + digits;
  char* p = end;
  while (t >= 100) {
    unsigned two = unsigned(t % 100);
    t /= 100;
    *--p = pairs[2 * two + 1];
    *--p = pairs[2 * two];
  }
  if (t >= 10) {
    *--p = pairs[2 * t + 1];
    *--p = pairs[2 * t];
  } else {
    *--p = char('0' + t);
  }
  *end = '\n';
  return end + 1;
}

char* putValue(char* at, int wire, int value) {
  at[0] = value ? '1' : '0';
  at[1] = wireId[wire];
  at[2] = '\n';
  return at + 3;
}

void putValue(std::string& out, int wire, int value) {
  char text[3];
  out.append(text, size_t(putValue(text, wire, value) - text));
}
}  // namespace

std::string vcdStartTime(uint64_t realNs) {
  time_t seconds = time_t(realNs / 1000000000u);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03uZ", unsigned(realNs / 1000000u % 1000u));
  return text;
}

int vcdTimescaleOf(const std::string& text) {
  for (int step : {1, 10, 100, 1000})
    if (text == vcdTimescaleText(step)) return step;
  return 0;
}

const char* vcdTimescaleText(int stepNs) {
  switch (stepNs) {
    case 1: return "1ns";
    case 10: return "10ns";
    case 100: return "100ns";
    case 1000: return "1us";
  }
  return "";
}

void VcdFormat::stepIs(int ns) {
  if (vcdTimescaleOf(vcdTimescaleText(ns)) == 0) return;
  stepNs_ = ns;
  markSteps_ = cycleMarkNs / ns;
}

// GTKWave shows zoombase^-zoom steps a pixel (zoombase 2 unless its rc file says otherwise);
// its window opens about 1000 pixels wide for the waves
std::string gtkwaveSaveText(const std::string& vcdPath, int stepNs, int64_t from, int64_t span) {
  constexpr double wavePixels = 1000;
  if (span < 1) span = 1;
  int64_t margin = span / 20;
  double zoom = -std::log2(double(span + 2 * margin) / wavePixels);
  char line[160];
  std::string text = "[*] ZOTREL: the wires of the recording in order, its first cycles (steps of ";
  text += std::string(stepNs == 1000 ? "1 us" : std::to_string(stepNs) + " ns") + ")\n";
  text += "[dumpfile] \"" + vcdPath + "\"\n";
  std::snprintf(line, sizeof line, "[timestart] %lld\n[size] 1200 600\n[pos] -1 -1\n*%.6f %lld", (long long)std::max<int64_t>(0, from - margin),
                zoom, (long long)from);
  text += line;
  for (int marker = 0; marker < 26; ++marker) text += " -1";
  text += "\n[treeopen] zotrel.\n[sst_width] 200\n[signals_width] 120\n[sst_expanded] 1\n@28\n";
  for (int wire = 0; wire < wireCount; ++wire) text += std::string("zotrel.") + wireName[wire] + "\n";
  return text;
}

void VcdFormat::start(LineLevels initial) {
  initial_ = initial;
  shown_ = wiresOf(initial);
  blockAt_ = 0;
  blockWires_ = (1u << wireCount) - 1;  //every wire has its value at #0
}

// Asked for with the first change (or at the end): by then the program has loaded its file and
// started its timer, so the description names what this recording is of.
void VcdFormat::header(std::string& out) {
  if (headerWritten_) return;
  headerWritten_ = true;
  out += "$version ZOTREL $end\n";
  if (describe_) {
    std::string text = describe_();
    for (char& c : text)   //one line, no word that would end the comment, no control character for a terminal that shows the file
      if (c == '$' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (text.size() > longestComment) text = text.substr(0, longestComment - 3) + "...";
    out += "$comment " + text + " $end\n";
  }
  const std::string unit = stepNs_ == 1000 ? "1 us" : std::to_string(stepNs_) + " ns";
  out += "$comment times in steps of " + unit +
         ", rounded down; a wire's second change within one step is put at the next step, and the changes after it"
         " follow in their order, never earlier $end\n";
  out += "$timescale " + unit + " $end\n$scope module zotrel $end\n";
  for (int wire = 0; wire < wireCount; ++wire) {
    out += "$var wire 1 ";
    out += wireId[wire];
    out += ' ';
    out += wireName[wire];
    out += " $end\n";
  }
  out += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  unsigned initial = wiresOf(initial_);
  for (int wire = 0; wire < wireCount; ++wire) putValue(out, wire, int(initial >> wire & 1));
  out += "$end\n";
}

char* VcdFormat::put(char* at, int64_t t, int wire, int value) {
  if (t < blockAt_) t = blockAt_;
  if (t == blockAt_ && (blockWires_ >> wire & 1)) t = blockAt_ + 1;  //its second change in one step
  if (t != blockAt_) {
    at = putTime(at, uint64_t(t));
    blockAt_ = t;
    blockWires_ = 0;
  }
  at = putValue(at, wire, value);
  blockWires_ |= 1u << wire;
  shown_ = (shown_ & ~(1u << wire)) | (unsigned(value != 0) << wire);
  return at;
}

void VcdFormat::add(const LineChange& c, std::string& out) {
  if (!headerWritten_) header(out);
  unsigned wires = wiresOf(c.levels);
  unsigned diff = wires ^ shown_;
  int64_t t = int64_t(c.ns / unsigned(stepNs_));
  bool fall = fallPending_ && fallAt_ <= t;
  if (!diff && !fall) return;
  char text[recordTextMost];
  char* at = text;
  if (fall) {
    at = put(at, fallAt_, cycleWire, 0);
    fallPending_ = false;
  }
  const unsigned changed = diff & (lineWires | 1u << ch1Wire | 1u << ch2Wire);
  if (t > blockAt_ || (t == blockAt_ && !(blockWires_ & changed))) {  //the common case: one block takes them all
    if (t != blockAt_) {
      at = putTime(at, uint64_t(t));
      blockAt_ = t;
      blockWires_ = 0;
    }
    for (unsigned each = changed; each; each &= each - 1) {  //d0..d7, rts, dtr, then ch1, ch2: the bits' order
      int wire = __builtin_ctz(each);
      at = putValue(at, wire, int(wires >> wire & 1));
    }
    blockWires_ |= changed;
    shown_ ^= changed;
  } else {
    for (unsigned lines = diff & lineWires; lines; lines &= lines - 1) {
      int wire = __builtin_ctz(lines);
      at = put(at, t, wire, int(wires >> wire & 1));
    }
    for (int wire : {ch1Wire, ch2Wire})
      if (diff >> wire & 1) at = put(at, t, wire, int(wires >> wire & 1));
  }
  if ((diff & d4Bit) && c.levels.printer != idlePrinterByte) {  //a cycle starts; one that started less than a mark ago ends here
    int64_t from = blockAt_;
    if (fallPending_) at = put(at, from, cycleWire, 0);
    at = put(at, from, cycleWire, 1);
    if (cyclesSeen_ < firstCycles) cycleAt_[cyclesSeen_++] = blockAt_;
    fallPending_ = true;
    fallAt_ = blockAt_ + markSteps_;
  }
  out.append(text, size_t(at - text));
}

void VcdFormat::end(uint64_t ns, std::string& out) {
  header(out);
  char text[recordTextMost];
  char* at = text;
  bool markEnds = fallPending_;  //the mark's fall, at its time past the end, is the last #t then
  if (fallPending_) at = put(at, fallAt_, cycleWire, 0);
  fallPending_ = false;
  int64_t last = int64_t(ns / unsigned(stepNs_));
  //the last levels last until the end of the recording, a step at least: a viewer ends its
  //samples at the last #t, and a change there would show for no time at all
  if (last <= blockAt_ && blockAt_ > 0 && !markEnds) last = blockAt_ + 1;
  if (last > blockAt_) {
    at = putTime(at, uint64_t(last));
    blockAt_ = last;
  }
  out.append(text, size_t(at - text));
}
