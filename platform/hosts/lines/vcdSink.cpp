// The VCD recorder.
#include "platform/hosts/lines/vcdSink.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "platform/control/heldFiles.h"
#include "platform/support/writerLock.h"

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

std::string VcdSink::saveFileName(const std::string& vcdPath) {
  const std::string suffix = ".vcd";
  if (vcdPath.size() > suffix.size() && vcdPath.compare(vcdPath.size() - suffix.size(), suffix.size(), suffix) == 0)
    return vcdPath.substr(0, vcdPath.size() - suffix.size()) + ".gtkw";
  return vcdPath + ".gtkw";
}

int VcdSink::open(std::string& message) {
  if (Recording::open(message) != 0) return 1;
  if (gtkwPath_.empty()) return 0;
  std::string why;
  pid_t holder = 0;
  if (int refused = openOnce(gtkwPath_, gtkw_); refused != 0) why = openFailure(refused);
  else if (int locked = lockForWriting(gtkw_.fd, holder); locked != 0) {
    why = writerLockFailure(locked, holder);
    gtkw_.created = false;  //the other's
  }
  if (!why.empty()) {
    message = "ZOTREL_VCD_GTKW: " + gtkwPath_ + ": " + why;
    closeOpened(gtkw_);
    Recorder::release();
    return 1;
  }
  holdFile(gtkw_.fd);
  //the recording as GTKWave is to find it from anywhere: its full name, unless that would not survive the quotes
  char* full = realpath(path_.c_str(), nullptr);
  shownPath_ = full ? full : path_;
  std::free(full);
  for (char c : shownPath_)
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) shownPath_ = baseOf(path_);
  return 0;
}

void VcdSink::release() {
  removeIfMade(gtkw_);
  closeOpened(gtkw_);
  Recorder::release();
}

size_t VcdSink::take(size_t most) {
  size_t taken = Recorder::take(most);
  if (taken) idleWakes_ = 0;
  if (gtkw_.fd >= 0 && !gtkwWritten_ && format_.cycleStartsSeen() == VcdFormat::firstCycles) writeSaveFile();
  return taken;
}

void VcdSink::finish(uint64_t ns) {
  Recorder::finish(ns);  //the thread has ended
  if (gtkw_.fd < 0) return;
  if (!gtkwWritten_) writeSaveFile();
  closeOpened(gtkw_);
}

// From the first cycle start to the fourth; with fewer, to the last time written.
void VcdSink::writeSaveFile() {
  gtkwWritten_ = true;
  int seen = format_.cycleStartsSeen();
  int64_t from = seen ? format_.cycleStart(0) : 0;
  int64_t to = seen == VcdFormat::firstCycles ? format_.cycleStart(seen - 1) : format_.lastTime();
  std::string text = gtkwaveSaveText(shownPath_, format_.step(), from, to - from);
  size_t done = 0;
  int error = ftruncate(gtkw_.fd, 0) == 0 ? 0 : errno;
  while (error == 0 && done < text.size()) {
    ssize_t n = pwrite(gtkw_.fd, text.data() + done, text.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += size_t(n);
  }
  if (error) tell("ZOTREL_VCD_GTKW: " + gtkwPath_ + ": cannot write it: " + std::strerror(error));
}

void VcdSink::idle() {
  if (format_.headed() || ++idleWakes_ < idleWakesForHeader) return;   //a second with no change
  format_.header(text_);
  putText();
}
