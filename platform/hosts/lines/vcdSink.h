// ZOTREL_VCD: every change of d0..d7, rts and dtr as a Value Change Dump, in steps of 1 µs or
// ZOTREL_VCD_TIMESCALE's, in the text of platform/hosts/lines/vcdFormat.h.
//
// The writers of the latches (the timer thread among them) only put each change into a ring;
// the file is written by the recorder's thread (platform/hosts/lines/recording.h), at least
// every writeEveryNs, and at the end. Without that thread (zotrel-render, tests) and outside
// an interrupt handler, a ring half full is written out by the one who fills it. Times are
// machineNs().
#pragma once
#include <cstdint>
#include <string>
#include "platform/hosts/lines/recording.h"
#include "platform/hosts/lines/vcdFormat.h"
#include "platform/machine/lines.h"

class VcdSink : public Recorder<VcdFormat> {
 public:
  explicit VcdSink(std::string path, const char* label = "ZOTREL_VCD");  // label: for messages
  void describeWith(VcdDescribe describe) { format_.describeWith(describe); }  // before the thread starts
  void stepIs(int ns) { format_.stepIs(ns); }                                  // before open
  void change(uint64_t ns, LineLevels before, LineLevels now) override;

 protected:
  size_t take(size_t most) override;
  void idle() override;                  // a second without a change: the header all the same
  void opened() override;                // the levels at #0
  const char* what() const override { return "line changes"; }

 private:
  int idleWakes_ = 0;                    // under outMutex_
};
