// The VCD recorder.
#include "platform/hosts/lines/vcdSink.h"
#include <cstring>
#include <unistd.h>

namespace {
constexpr int wireCount = 11;
constexpr int rtsWire = 8, dtrWire = 9, cycleWire = 10;
constexpr char wireId[wireCount] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'r', 't', 'y'};
const char* const wireName[wireCount] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "rts", "dtr", "cycle"};
constexpr unsigned d4Bit = 1u << 4;

unsigned wiresOf(LineLevels now) {
  unsigned bits = now.printer;
  if (now.rts()) bits |= 1u << rtsWire;
  if (now.dtr()) bits |= 1u << dtrWire;
  return bits;
}
}  // namespace

VcdSink::VcdSink(std::string path, const char* label)
    : path_(std::move(path)), label_(label), name_(label_ + " " + path_) {}

int VcdSink::open(std::string& message) {
  std::string error;
  if (out_.open(path_, error) != 0) {
    message = label_ + ": " + path_ + ": " + error;
    return 1;
  }
  out_.put("$version ZOTREL $end\n$timescale 1 us $end\n$scope module zotrel $end\n");
  for (int wire = 0; wire < wireCount; ++wire) {
    out_.put("$var wire 1 ");
    out_.putChar(wireId[wire]);
    out_.putChar(' ');
    out_.put(wireName[wire], std::strlen(wireName[wire]));
    out_.put(" $end\n");
  }
  out_.put("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  shown_ = wiresOf(lineLevels());
  for (int wire = 0; wire < wireCount; ++wire) {
    out_.putChar(shown_ >> wire & 1 ? '1' : '0');
    out_.putChar(wireId[wire]);
    out_.putChar('\n');
  }
  out_.put("$end\n");
  blockUs_ = 0;
  blockWires_ = (1u << wireCount) - 1;  //every wire has its value at #0
  return 0;
}

void VcdSink::put(int64_t us, int wire, int value) {
  if (us < blockUs_) us = blockUs_;
  if (us == blockUs_ && (blockWires_ >> wire & 1)) us = blockUs_ + 1;  //its second change in one µs
  if (us != blockUs_) {
    out_.putChar('#');
    out_.putDecimal(uint64_t(us));
    out_.putChar('\n');
    blockUs_ = us;
    blockWires_ = 0;
  }
  out_.putChar(value ? '1' : '0');
  out_.putChar(wireId[wire]);
  out_.putChar('\n');
  blockWires_ |= 1u << wire;
  shown_ = (shown_ & ~(1u << wire)) | (unsigned(value != 0) << wire);
}

// timer thread: (and the main flow, one at a time) buffered, written with write(2)
void VcdSink::change(uint64_t ns, LineLevels, LineLevels now) {
  if (finished_ || !out_.isOpen()) return;
  int64_t us = int64_t(ns / 1000);
  if (fallPending_ && fallUs_ <= us) {
    put(fallUs_, cycleWire, 0);
    fallPending_ = false;
  }
  unsigned wires = wiresOf(now);
  unsigned diff = (wires ^ shown_) & ~(1u << cycleWire);
  for (int wire = 0; wire < cycleWire; ++wire)
    if (diff >> wire & 1) put(us, wire, int(wires >> wire & 1));
  if (diff & d4Bit) {  //a cycle starts
    int64_t at = blockUs_;
    if (fallPending_) put(fallUs_, cycleWire, 0);
    put(at, cycleWire, 1);
    fallPending_ = true;
    fallUs_ = blockUs_ + 1;
  }
  noteErrors();
}

void VcdSink::finish(uint64_t ns) {
  if (finished_ || !out_.isOpen()) return;
  finished_ = true;
  if (fallPending_) put(fallUs_, cycleWire, 0);
  fallPending_ = false;
  int64_t us = int64_t(ns / 1000);
  if (us > blockUs_) {  //the last levels last until the end of the recording
    out_.putChar('#');
    out_.putDecimal(uint64_t(us));
    out_.putChar('\n');
    blockUs_ = us;
  }
  out_.close();
  noteErrors();
}

void VcdSink::release() {
  finished_ = true;
  out_.close();
  if (path_ != "-") ::unlink(path_.c_str());
}

void VcdSink::noteErrors() {
  if (out_.lastError() == 0) return;
  lostBytes_.store(out_.lostBytes(), std::memory_order_relaxed);
  failed_.store(true, std::memory_order_relaxed);
}

std::string VcdSink::report() const {
  if (!failed_.load(std::memory_order_relaxed)) return {};
  return name_ + ": writing failed (" + std::strerror(out_.lastError()) + "), " +
         std::to_string(out_.lostBytes()) + " bytes of the recording lost";
}
