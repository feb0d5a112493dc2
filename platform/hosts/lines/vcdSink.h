// ZOTREL_VCD: every change of d0..d7, rts and dtr as a Value Change Dump, timescale 1 us.
//
// Times are machineNs() rounded down to the µs. Several changes in one µs share its #t; a wire
// that would change twice within one µs has its second change moved to the next µs, so that
// no edge is lost and the times only ever grow. `cycle` marks every cycle start (every change
// of D4): 1 from the µs of that change, 0 one µs later.
#pragma once
#include <atomic>
#include <string>
#include "platform/hosts/lines/fileOut.h"
#include "platform/lines.h"

class VcdSink : public LineSink {
 public:
  explicit VcdSink(std::string path, const char* label = "ZOTREL_VCD");  // label: for messages
  int open(std::string& message);        // writes the header and the values at #0; 0, or 1 with message
  const char* name() const override { return name_.c_str(); }
  void change(uint64_t ns, LineLevels before, LineLevels now) override;
  void finish(uint64_t ns) override;     // the pending cycle fall, a last #t, flush, close
  uint64_t failures() const override { return lostBytes_.load(std::memory_order_relaxed); }
  const char* state() const override { return failed_.load(std::memory_order_relaxed) ? "failed" : "ok"; }
  std::string report() const override;    // empty when every byte reached the file
  void begin() override;                 // start-up is over: the file gets what was recorded so far
  void abandon(uint64_t) override { release(); }
  bool stopped() const override { return failed_.load(std::memory_order_relaxed); }
  void release();                        // a refused start-up: the file as it was found (removed only if made by us)

 private:
  void put(int64_t us, int wire, int value);
  void noteErrors();

  std::string path_;
  std::string label_;
  std::string name_;
  FileOut out_;
  unsigned shown_ = 0;                   // bit per wire: d0..d7, rts, dtr, cycle
  int64_t blockUs_ = 0;                  // the #t written last
  unsigned blockWires_ = 0;              // wires already changed under it
  bool fallPending_ = false;
  int64_t fallUs_ = 0;
  bool finished_ = false;
  std::atomic<uint64_t> lostBytes_{0};
  std::atomic<bool> failed_{false};
};
