// The VCD recorder.
#include "platform/hosts/lines/vcdSink.h"

namespace {
constexpr int idleWakesForHeader = 4;  // wakes of the thread a quarter of a second apart
}  // namespace

VcdSink::VcdSink(std::string path, const char* label)
    : Recorder(std::move(path), label, "zotrel-vcd", 1u << 16) {
  turnsGiven();  //the sinks are called under the line bus's flag, one writer at a time
}

void VcdSink::opened() { format_.start(lineLevels()); }

// timer thread: (and the main flow, one at a time) into the ring, never the file
void VcdSink::change(uint64_t ns, LineLevels, LineLevels now) {
  if (!accepting() || !out_.isOpen()) return;  //the file is the thread's once the recording closes
  add(LineChange{ns, now});
}

size_t VcdSink::take(size_t most) {
  size_t taken = Recorder::take(most);
  if (taken) idleWakes_ = 0;
  return taken;
}

void VcdSink::idle() {
  if (format_.headed() || ++idleWakes_ < idleWakesForHeader) return;   //a second with no change
  format_.header(text_);
  putText();
}
