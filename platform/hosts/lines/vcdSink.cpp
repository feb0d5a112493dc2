// The VCD recorder.
#include "platform/hosts/lines/vcdSink.h"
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
constexpr int idleWakesForHeader = 4;  // wakes of the thread a quarter of a second apart

// ch1 and ch2 are wires of their own with the values of d0 and d1 (positive logic): a reader
// that gave them d0's and d1's identifiers would show them in some viewers and not in others
unsigned wiresOf(LineLevels now) {
  unsigned bits = now.printer;
  bits |= (now.printer & 1u) << ch1Wire | (now.printer >> 1 & 1u) << ch2Wire;
  if (now.rts()) bits |= 1u << rtsWire;
  if (now.dtr()) bits |= 1u << dtrWire;
  return bits;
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

VcdSink::VcdSink(std::string path, const char* label) : Recording(std::move(path), label, "zotrel-vcd") {}

void VcdSink::opened() {
  initial_ = lineLevels();
  shown_ = wiresOf(initial_);
  blockNs_ = 0;
  blockWires_ = (1u << wireCount) - 1;  //every wire has its value at #0
}

// Written with the first change (or at the end): by then the program has loaded its file and
// started its timer, so the description names what this recording is of.
void VcdSink::writeHeader() {
  headerWritten_ = true;
  out_.put("$version ZOTREL $end\n");
  if (describe_) {
    std::string text = describe_();
    for (char& c : text)   //one line, no word that would end the comment, no control character for a terminal that shows the file
      if (c == '$' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (text.size() > longestComment) text = text.substr(0, longestComment - 3) + "...";
    out_.put("$comment " + text + " $end\n");
  }
  out_.put("$timescale 1 ns $end\n$scope module zotrel $end\n");
  auto var = [this](char id, const char* name) {
    out_.put("$var wire 1 ");
    out_.putChar(id);
    out_.putChar(' ');
    out_.put(name, std::strlen(name));
    out_.put(" $end\n");
  };
  for (int wire = 0; wire < wireCount; ++wire) var(wireId[wire], wireName[wire]);
  out_.put("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  unsigned initial = wiresOf(initial_);
  for (int wire = 0; wire < wireCount; ++wire) {
    out_.putChar(initial >> wire & 1 ? '1' : '0');
    out_.putChar(wireId[wire]);
    out_.putChar('\n');
  }
  out_.put("$end\n");
}

void VcdSink::put(int64_t ns, int wire, int value) {
  if (ns < blockNs_) ns = blockNs_;
  if (ns == blockNs_ && (blockWires_ >> wire & 1)) ns = blockNs_ + 1;  //its second change in one ns
  if (ns != blockNs_) {
    out_.putChar('#');
    out_.putDecimal(uint64_t(ns));
    out_.putChar('\n');
    blockNs_ = ns;
    blockWires_ = 0;
  }
  out_.putChar(value ? '1' : '0');
  out_.putChar(wireId[wire]);
  out_.putChar('\n');
  blockWires_ |= 1u << wire;
  shown_ = (shown_ & ~(1u << wire)) | (unsigned(value != 0) << wire);
}

void VcdSink::record(const LineChange& c) {
  int64_t ns = int64_t(c.ns);
  if (fallPending_ && fallNs_ <= ns) {
    put(fallNs_, cycleWire, 0);
    fallPending_ = false;
  }
  unsigned wires = wiresOf(c.levels);
  unsigned diff = (wires ^ shown_) & lineWires;
  for (int wire = 0; wire < cycleWire; ++wire)
    if (diff >> wire & 1) put(ns, wire, int(wires >> wire & 1));
  for (int wire : {ch1Wire, ch2Wire})
    if ((wires ^ shown_) >> wire & 1) put(ns, wire, int(wires >> wire & 1));
  if (diff & d4Bit) {  //a cycle starts; one that started less than a mark ago ends here
    int64_t at = blockNs_;
    if (fallPending_) put(at, cycleWire, 0);
    put(at, cycleWire, 1);
    fallPending_ = true;
    fallNs_ = blockNs_ + cycleMarkNs;
  }
}

// timer thread: (and the main flow, one at a time) into the ring, never the file
void VcdSink::change(uint64_t ns, LineLevels, LineLevels now) {
  if (!accepting() || !out_.isOpen()) return;
  if (ring_.full()) makeRoom();   //the main flow waits for a thread that moves; the timer thread never
  if (!ring_.push(LineChange{ns, now})) return;   //dropped: the ring counts it
  pushed(ring_.size(), ring_.capacity());
}

size_t VcdSink::take(size_t most) {
  LineChange c;
  size_t taken = 0;
  while (taken < most && ring_.pop(c)) {
    if (!headerWritten_) writeHeader();
    record(c);
    ++taken;
  }
  if (taken) idleWakes_ = 0;
  return taken;
}

void VcdSink::idle() {
  if (!headerWritten_ && ++idleWakes_ >= idleWakesForHeader) writeHeader();   //a second with no change
}

void VcdSink::end(uint64_t ns) {
  if (!headerWritten_) writeHeader();
  if (fallPending_) put(fallNs_, cycleWire, 0);
  fallPending_ = false;
  int64_t last = int64_t(ns);
  if (last > blockNs_) {  //the last levels last until the end of the recording
    out_.putChar('#');
    out_.putDecimal(uint64_t(last));
    out_.putChar('\n');
    blockNs_ = last;
  }
}
