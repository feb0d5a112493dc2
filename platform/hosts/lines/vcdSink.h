// ZOTREL_VCD: every change of d0..d7, rts and dtr as a Value Change Dump, timescale 1 ns.
//
// The writers of the latches (the timer thread among them) only put each change into a ring;
// the file is written by the recorder's thread (platform/hosts/lines/recording.h), at least
// every writeEveryNs, and at the end. Without that thread (zotrel-render, tests) and outside
// an interrupt handler, a ring half full is written out by the one who fills it.
//
// Times are machineNs(). Changes in one ns share its #t; a wire that would change twice in one
// ns has its second change moved to the next ns, so that no edge is lost and the times only
// ever grow. `cycle` marks every cycle start (every change of D4): 1 from that change, 0 one µs
// later or at the next cycle start if that comes first. d0 and d1 are also named ch1 and ch2.
#pragma once
#include <cstdint>
#include <string>
#include "platform/hosts/lines/lineRing.h"
#include "platform/hosts/lines/recording.h"
#include "platform/lines.h"

using VcdDescribe = std::string (*)();   // the $comment: data file, mode and period, multiplier, start

class VcdSink : public Recording {
 public:
  explicit VcdSink(std::string path, const char* label = "ZOTREL_VCD");  // label: for messages
  void describeWith(VcdDescribe describe) { describe_ = describe; }    // asked when the header is written
  void change(uint64_t ns, LineLevels before, LineLevels now) override;

  static constexpr size_t longestComment = 2048;   // every line fits a pipe's atomic write

 protected:
  size_t take(size_t most) override;
  void end(uint64_t ns) override;        // the header if none yet, the cycle mark's end, a last #t
  void idle() override;                  // a second without a change: the header all the same
  void opened() override;                // the levels at #0
  bool ringFull() const override { return ring_.full(); }
  uint64_t dropped() const override { return ring_.dropped(); }
  const char* what() const override { return "line changes"; }

 private:
  void writeHeader();
  void record(const LineChange& c);
  void put(int64_t ns, int wire, int value);

  VcdDescribe describe_ = nullptr;
  LineRing ring_{1u << 16};
  bool headerWritten_ = false;           // this and the rest: under outMutex_
  LineLevels initial_{0, 0};             // the levels at #0
  unsigned shown_ = 0;                   // bit per wire: d0..d7, rts, dtr, cycle
  int64_t blockNs_ = 0;                  // the #t written last
  unsigned blockWires_ = 0;              // wires already changed under it
  bool fallPending_ = false;
  int64_t fallNs_ = 0;
  int idleWakes_ = 0;
};

std::string vcdStartTime(uint64_t realNs);   // "2026-12-20T08:30:00.123Z" for CLOCK_REALTIME ns
