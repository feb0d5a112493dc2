// ZOTREL_VCD: every change of d0..d7, rts and dtr as a Value Change Dump, timescale 1 ns.
//
// The writers of the latches (the timer thread among them) only put each change into a ring;
// the file is written by a writer thread of low priority, at least every writeEveryNs, and by
// finish. Without that thread (zotrel-render, tests) and outside an interrupt handler, a ring
// half full is written out by the one who fills it.
//
// Times are machineNs(). Changes in one ns share its #t; a wire that would change twice in one
// ns has its second change moved to the next ns, so that no edge is lost and the times only
// ever grow. `cycle` marks every cycle start (every change of D4): 1 from that change, 0 one µs
// later or at the next cycle start if that comes first. d0 and d1 are also named ch1 and ch2.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include "platform/hosts/lines/fileOut.h"
#include "platform/hosts/lines/lineRing.h"
#include "platform/lines.h"

using VcdDescribe = std::string (*)();   // the $comment: data file, mode and period, multiplier, start

class VcdSink : public LineSink {
 public:
  explicit VcdSink(std::string path, const char* label = "ZOTREL_VCD");  // label: for messages
  ~VcdSink() override;
  int open(std::string& message);        // the file and the levels at #0; 0, or 1 with message
  void describeWith(VcdDescribe describe) { describe_ = describe; }    // asked when the header is written
  void startWriter();                    // the writer thread
  const char* name() const override { return name_.c_str(); }
  void change(uint64_t ns, LineLevels before, LineLevels now) override;
  void finish(uint64_t ns) override;     // the writer stopped, the rest written, a last #t, close
  uint64_t failures() const override;
  const char* state() const override { return failed_.load(std::memory_order_relaxed) ? "failed" : "ok"; }
  std::string report() const override;  // empty when every change reached the file
  void begin() override;                 // start-up is over: the file gets what was recorded so far
  void abandon(uint64_t) override { release(); }
  bool stopped() const override { return failed_.load(std::memory_order_acquire); }
  void release();                        // a refused start-up: the file as it was found (removed only if made by us)
  size_t writeOut(size_t most = SIZE_MAX);  // up to most changes of the ring to the file; how many were

  static constexpr uint64_t writeEveryNs = 250'000'000;   // a crash or kill -9 loses at most this much

 private:
  void writeHeader();
  void record(const LineChange& c);
  void put(int64_t ns, int wire, int value);
  void noteErrors();
  void writerLoop();
  void stopWriter();

  std::string path_;
  std::string label_;
  std::string name_;
  VcdDescribe describe_ = nullptr;
  FileOut out_;
  LineRing ring_{1u << 16};
  std::mutex outMutex_;                  // out_ and the formatting state below: one writer of the file
  bool headerWritten_ = false;
  LineLevels initial_{0, 0};             // the levels at #0
  unsigned shown_ = 0;                   // bit per wire: d0..d7, rts, dtr, cycle
  int64_t blockNs_ = 0;                  // the #t written last
  unsigned blockWires_ = 0;              // wires already changed under it
  bool fallPending_ = false;
  int64_t fallNs_ = 0;
  bool finished_ = false;
  std::thread writer_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopWriter_ = false;
  std::atomic<uint64_t> lostBytes_{0};
  std::atomic<bool> failed_{false};
};

std::string vcdStartTime(uint64_t realNs);   // "2026-12-20T08:30:00.123Z" for CLOCK_REALTIME ns
