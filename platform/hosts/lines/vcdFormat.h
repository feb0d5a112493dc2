// The text of a Value Change Dump of d0..d7, rts and dtr, timescale 1 ns: the header, the
// values at #0, a #t block for each ns with changes, the cycle mark. Only text: no file,
// thread or lock (the recorder, platform/hosts/lines/recording.h, writes it).
//
// Changes in one ns share its #t; a wire that would change twice in one ns has its second
// change moved to the next ns, so that no edge is lost and the times only ever grow. `cycle`
// marks every cycle start (a tick's change of D4; D4 falling with the idle levels at the end of
// a run, every line low, is none): 1 from that change, 0 one µs later or at the next cycle
// start if that comes first. d0 and d1 are also named ch1 and ch2.
#pragma once
#include <cstdint>
#include <string>
#include "platform/hosts/lines/lineRing.h"
#include "platform/machine/lines.h"

using VcdDescribe = std::string (*)();   // the $comment: data file, mode and period, multiplier, start

class VcdFormat {
 public:
  using Record = LineChange;
  void start(LineLevels initial);                // the levels at #0
  void describeWith(VcdDescribe describe) { describe_ = describe; }  // asked when the header is written
  void header(std::string& out);                 // once; a change or the end writes it if not yet
  bool headed() const { return headerWritten_; }
  void add(const LineChange& c, std::string& out);
  void end(uint64_t ns, std::string& out);       // the cycle mark's end, a last #t: the levels last until ns

  static constexpr size_t longestComment = 2048;   // every line fits a pipe's atomic write

 private:
  void put(std::string& out, int64_t ns, int wire, int value);

  VcdDescribe describe_ = nullptr;
  bool headerWritten_ = false;
  LineLevels initial_{0, 0};
  unsigned shown_ = 0;                   // bit per wire: d0..d7, rts, dtr, cycle, ch1, ch2
  int64_t blockNs_ = 0;                  // the #t written last
  unsigned blockWires_ = ~0u;            // wires already changed under it: at #0, every one
  bool fallPending_ = false;
  int64_t fallNs_ = 0;
};

std::string vcdStartTime(uint64_t realNs);   // "2026-12-20T08:30:00.123Z" for CLOCK_REALTIME ns
