// The text of a Value Change Dump of d0..d7, rts and dtr, in steps of 1 µs (or 1, 10, 100 ns:
// ZOTREL_VCD_TIMESCALE): the header, the values at #0, a #t block for each step with changes,
// the cycle mark. Only text: no file, thread or lock (the recorder,
// platform/hosts/lines/recording.h, writes it).
//
// Changes in one step share its #t; a wire that would change twice in one step has its second
// change moved to the next step, and the changes after it keep their order at that step or
// later, so that no edge is lost and the times only ever grow (the header's second $comment
// says so). A time is the step it falls in, rounded down. `cycle`
// marks every cycle start (a tick's change of D4; D4 falling with the idle levels at the end of
// a run, every line low, is none): 1 from that change, 0 one µs later or at the next cycle
// start if that comes first (at least one step). d0 and d1 are also named ch1 and ch2.
#pragma once
#include <cstdint>
#include <string>
#include "platform/hosts/lines/lineRing.h"
#include "platform/machine/lines.h"

using VcdDescribe = std::string (*)();   // the $comment: data file, mode and period, multiplier, start

class VcdFormat {
 public:
  using Record = LineChange;
  void stepIs(int ns);                           // 1, 10, 100 or 1000 (the default); before the header
  int step() const { return stepNs_; }
  void start(LineLevels initial);                // the levels at #0
  void describeWith(VcdDescribe describe) { describe_ = describe; }  // asked when the header is written
  void header(std::string& out);                 // once; a change or the end writes it if not yet
  bool headed() const { return headerWritten_; }
  void add(const LineChange& c, std::string& out);
  void end(uint64_t ns, std::string& out);       // the cycle mark's end, a last #t: the levels last until ns
  int cycleStartsSeen() const { return cyclesSeen_; }      // up to firstCycles
  int64_t cycleStart(int i) const { return cycleAt_[i]; }  // its #t
  int64_t lastTime() const { return blockAt_; }            // the #t written last

  static constexpr int firstCycles = 4;          // the cycle starts kept: a view of the first three cycles

  static constexpr size_t longestComment = 2048;   // every line fits a pipe's atomic write

 private:
  static constexpr size_t recordTextMost = 512;  // a record's text: 13 wires, each with a #t at most
  char* put(char* at, int64_t t, int wire, int value);

  VcdDescribe describe_ = nullptr;
  bool headerWritten_ = false;
  LineLevels initial_{0, 0};
  unsigned shown_ = 0;                   // bit per wire: d0..d7, rts, dtr, cycle, ch1, ch2
  int stepNs_ = 1000;
  int64_t markSteps_ = 1;                // the cycle mark's length
  int64_t blockAt_ = 0;                  // the #t written last
  unsigned blockWires_ = ~0u;            // wires already changed under it: at #0, every one
  int cyclesSeen_ = 0;
  int64_t cycleAt_[firstCycles] = {};
  bool fallPending_ = false;
  int64_t fallAt_ = 0;
};

int vcdTimescaleOf(const std::string& text);  // ZOTREL_VCD_TIMESCALE: "1ns" "10ns" "100ns" "1us" as ns; 0: none of them
const char* vcdTimescaleText(int stepNs);      // the other way
std::string vcdStartTime(uint64_t realNs);
// A GTKWave save file for a VCD of these wires: every wire in order, shown from `from` for
// `span` steps (both in the VCD's steps) in a window of GTKWave's default width.
std::string gtkwaveSaveText(const std::string& vcdPath, int stepNs, int64_t from, int64_t span);   // "2026-12-20T08:30:00.123Z" for CLOCK_REALTIME ns
