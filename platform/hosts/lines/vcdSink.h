// ZOTREL_VCD: every change of d0..d7, rts and dtr as a Value Change Dump, in steps of 1 µs or
// ZOTREL_VCD_TIMESCALE's, in the text of platform/hosts/lines/vcdFormat.h.
//
// The writers of the latches (the timer thread among them) only put each change into a ring;
// the file is written by the recorder's thread (platform/hosts/lines/recording.h), at least
// every writeEveryNs, and at the end. Without that thread (zotrel-render, tests) and outside
// an interrupt handler, a ring half full is written out by the one who fills it. Times are
// machineNs().
//
// ZOTREL_VCD_GTKW=1: a GTKWave save file beside it (out.gtkw for out.vcd), opened and locked
// with the recording at start-up and written by the recorder once the fourth cycle starts (the
// view: the first three cycles), or at the end with what there was.
#pragma once
#include <cstdint>
#include <string>
#include "platform/hosts/lines/recording.h"
#include "platform/hosts/lines/vcdFormat.h"
#include "platform/machine/lines.h"
#include "platform/support/safePath.h"

class VcdSink : public Recorder<VcdFormat> {
 public:
  explicit VcdSink(std::string path, const char* label = "ZOTREL_VCD");  // label: for messages
  void describeWith(VcdDescribe describe) { format_.describeWith(describe); }  // before the thread starts
  void stepIs(int ns) { format_.stepIs(ns); }                                  // before open
  void saveFileBeside() { gtkwPath_ = saveFileName(path_); }                  // ZOTREL_VCD_GTKW: before open
  int open(std::string& message);        // the recording, and its save file; 0, or 1 with the message
  void change(uint64_t ns, LineLevels before, LineLevels now) override;
  bool takesPassWhole() const override { return true; }  // one time, two latches: the file shows them as one change anyway
  void finish(uint64_t ns) override;
  void release() override;
  static std::string saveFileName(const std::string& vcdPath);  // out.vcd: out.gtkw; other names get .gtkw added

 protected:
  size_t take(size_t most) override;
  void idle() override;                  // a second without a change: the header all the same
  void opened() override;                // the levels at #0
  const char* what() const override { return "line changes"; }

 private:
  void writeSaveFile();                  // under outMutex_, or once the thread has ended

  int idleWakes_ = 0;                    // under outMutex_
  std::string gtkwPath_;                 // empty: no save file
  std::string shownPath_;                // the recording's name in the save file
  OpenedFile gtkw_;
  bool gtkwWritten_ = false;             // under outMutex_
};
