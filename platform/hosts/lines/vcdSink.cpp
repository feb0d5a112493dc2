// The VCD recorder.
#include "platform/hosts/lines/vcdSink.h"
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include "platform/machine/i8259.h"

namespace {
constexpr int wireCount = 13;
constexpr int rtsWire = 8, dtrWire = 9, cycleWire = 10, ch1Wire = 11, ch2Wire = 12;
constexpr char wireId[wireCount] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'r', 't', 'y', 'A', 'B'};
const char* const wireName[wireCount] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "rts", "dtr", "cycle",
                                         "ch1", "ch2"};
constexpr unsigned lineWires = (1u << cycleWire) - 1;   // d0..d7, rts, dtr: what the latches carry
constexpr unsigned d4Bit = 1u << 4;
constexpr int64_t cycleMarkNs = 1000;   // the cycle wire's pulse
constexpr int writerNice = 10;          // below the editor: the file may wait, the screen not
constexpr size_t writerPiece = 4096;    // changes the writer thread formats at a time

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

VcdSink::VcdSink(std::string path, const char* label)
    : path_(std::move(path)), label_(label), name_(label_ + " " + path_) {}

VcdSink::~VcdSink() { stopWriter(); }

int VcdSink::open(std::string& message) {
  std::string error;
  if (out_.open(path_, error) != 0) {
    message = label_ + ": " + path_ + ": " + error;
    return 1;
  }
  initial_ = lineLevels();
  shown_ = wiresOf(initial_);
  blockNs_ = 0;
  blockWires_ = (1u << wireCount) - 1;  //every wire has its value at #0
  return 0;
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

// timer thread: (and the main flow, one at a time) into the ring; the file only outside an interrupt
void VcdSink::change(uint64_t ns, LineLevels, LineLevels now) {
  if (finished_ || !out_.isOpen()) return;
  bool mayWrite = !inInterruptHandler();   //never the file from the timer thread
  if (mayWrite && ring_.full()) writeOut();
  if (!ring_.push(LineChange{ns, now})) return;   //the timer thread's, dropped: the ring counts it
  if (mayWrite && ring_.size() >= ring_.capacity() / 2) {
    std::unique_lock<std::mutex> lock(outMutex_, std::try_to_lock);
    if (lock.owns_lock()) {              //the writer thread is at it otherwise
      lock.unlock();
      writeOut();
    }
  }
}

size_t VcdSink::writeOut(size_t most) {
  std::lock_guard<std::mutex> lock(outMutex_);
  if (!out_.isOpen() || finished_) return 0;
  LineChange c;
  size_t taken = 0;
  while (taken < most && ring_.pop(c)) {
    if (!headerWritten_) writeHeader();
    record(c);
    ++taken;
  }
  if (taken || headerWritten_) out_.flush();
  noteErrors();
  return taken;
}

void VcdSink::writerLoop() {
  pthread_setname_np(pthread_self(), "zotrel-vcd");
  setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), writerNice);   //this thread only
  std::unique_lock<std::mutex> lock(wakeMutex_);
  int idleWakes = 0;
  while (!stopWriter_) {
    wake_.wait_for(lock, std::chrono::nanoseconds(writeEveryNs));
    if (stopWriter_) break;
    lock.unlock();
    {
      std::lock_guard<std::mutex> out(outMutex_);
      if (!headerWritten_ && ring_.size() == 0 && ++idleWakes >= 4) writeHeader();   //a second with no change
    }
    //in pieces: the main flow, which writes out a full ring itself, never waits long for this
    //thread of low priority (on a busy machine it may get little time while it holds the file)
    while (writeOut(writerPiece) == writerPiece) {}
    lock.lock();
  }
}

void VcdSink::startWriter() {
  if (writer_.joinable() || !out_.isOpen()) return;
  writer_ = std::thread([this] { writerLoop(); });
}

void VcdSink::stopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopWriter_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

void VcdSink::begin() {
  std::lock_guard<std::mutex> lock(outMutex_);
  out_.begin();
  noteErrors();
}

void VcdSink::finish(uint64_t ns) {
  if (finished_ || !out_.isOpen()) return;
  stopWriter();
  writeOut();
  std::lock_guard<std::mutex> lock(outMutex_);
  finished_ = true;
  if (!headerWritten_) writeHeader();
  if (fallPending_) put(fallNs_, cycleWire, 0);
  fallPending_ = false;
  int64_t end = int64_t(ns);
  if (end > blockNs_) {  //the last levels last until the end of the recording
    out_.putChar('#');
    out_.putDecimal(uint64_t(end));
    out_.putChar('\n');
    blockNs_ = end;
  }
  out_.close();
  noteErrors();
}

void VcdSink::release() {
  stopWriter();
  std::lock_guard<std::mutex> lock(outMutex_);
  finished_ = true;
  out_.abandon();
}

void VcdSink::noteErrors() {
  if (out_.lastError() == 0) return;
  lostBytes_.store(out_.lostBytes(), std::memory_order_relaxed);
  if (!failed_.exchange(true, std::memory_order_acq_rel)) lineSinkStopped();
}

uint64_t VcdSink::failures() const { return lostBytes_.load(std::memory_order_relaxed) + ring_.dropped(); }

std::string VcdSink::report() const {
  std::string text;
  if (failed_.load(std::memory_order_acquire))
    text = name_ + ": writing failed (" + std::strerror(out_.lastError()) +
           "); the recording stopped at its last whole line, " +
           std::to_string(lostBytes_.load(std::memory_order_relaxed)) + " bytes lost";
  if (uint64_t dropped = ring_.dropped())
    text += (text.empty() ? name_ + ": " : "; ") + std::to_string(dropped) +
            " line changes dropped: the recording fell behind";
  return text;
}
