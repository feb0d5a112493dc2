// The VCD's text.
#include "platform/hosts/lines/vcdFormat.h"
#include <cstdio>
#include <cstring>
#include <ctime>
#include "platform/hosts/lines/decimalText.h"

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

void putTime(std::string& out, int64_t ns) {
  out += '#';
  appendDecimal(out, uint64_t(ns));
  out += '\n';
}

void putValue(std::string& out, int wire, int value) {
  out += value ? '1' : '0';
  out += wireId[wire];
  out += '\n';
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

void VcdFormat::start(LineLevels initial) {
  initial_ = initial;
  shown_ = wiresOf(initial);
  blockNs_ = 0;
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
  out += "$timescale 1 ns $end\n$scope module zotrel $end\n";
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

void VcdFormat::put(std::string& out, int64_t ns, int wire, int value) {
  if (ns < blockNs_) ns = blockNs_;
  if (ns == blockNs_ && (blockWires_ >> wire & 1)) ns = blockNs_ + 1;  //its second change in one ns
  if (ns != blockNs_) {
    putTime(out, ns);
    blockNs_ = ns;
    blockWires_ = 0;
  }
  putValue(out, wire, value);
  blockWires_ |= 1u << wire;
  shown_ = (shown_ & ~(1u << wire)) | (unsigned(value != 0) << wire);
}

void VcdFormat::add(const LineChange& c, std::string& out) {
  header(out);
  int64_t ns = int64_t(c.ns);
  if (fallPending_ && fallNs_ <= ns) {
    put(out, fallNs_, cycleWire, 0);
    fallPending_ = false;
  }
  unsigned wires = wiresOf(c.levels);
  unsigned diff = (wires ^ shown_) & lineWires;
  for (int wire = 0; wire < cycleWire; ++wire)
    if (diff >> wire & 1) put(out, ns, wire, int(wires >> wire & 1));
  for (int wire : {ch1Wire, ch2Wire})
    if ((wires ^ shown_) >> wire & 1) put(out, ns, wire, int(wires >> wire & 1));
  if ((diff & d4Bit) && c.levels.printer != idlePrinterByte) {  //a cycle starts; one that started less than a mark ago ends here
    int64_t at = blockNs_;
    if (fallPending_) put(out, at, cycleWire, 0);
    put(out, at, cycleWire, 1);
    fallPending_ = true;
    fallNs_ = blockNs_ + cycleMarkNs;
  }
}

void VcdFormat::end(uint64_t ns, std::string& out) {
  header(out);
  if (fallPending_) put(out, fallNs_, cycleWire, 0);
  fallPending_ = false;
  int64_t last = int64_t(ns);
  if (last > blockNs_) {  //the last levels last until the end of the recording
    putTime(out, last);
    blockNs_ = last;
  }
}
