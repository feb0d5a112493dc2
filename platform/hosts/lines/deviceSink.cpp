// The life of a device sink: open, changes, failure, reopen, finish.
#include "platform/hosts/lines/deviceSink.h"
#include <cerrno>
#include <cstring>

// Keeps one output device in step with the line levels through the subclass's attach, apply and
// detach. After open, change applies what differs; a failure closes the descriptor, and later
// calls to change reattach it, at most one try per retryNs. finish shows the last levels and
// closes, while release closes without applying any. Only state_ and lost_ are atomic, so calls
// that touch the other fields must not overlap.
DeviceSink::DeviceSink(const char* variable, std::string device)
    : variable_(variable), device_(std::move(device)), name_(std::string(variable) + " " + device_) {}

int DeviceSink::open(std::string& message) {
  lastWanted_ = wanted(lineLevels());
  if (attach(lastWanted_) == 0) return 0;
  // Saved first, because building the message may overwrite errno.
  int error = errno;
  message = std::string(variable_) + ": " + device_ + ": " + std::strerror(error);
  if (const char* words = hint(error)) message += std::string(" (") + words + ")";
  return 1;
}

void DeviceSink::release() {
  if (fd_ >= 0) detach(true);
  fd_ = -1;
  state_.store(3, std::memory_order_relaxed);
}

// timer thread: (and the main flow, one at a time) the ioctl of the device happens here
void DeviceSink::change(uint64_t ns, LineLevels, LineLevels now) {
  uint64_t want = wanted(now);
  bool moved = want != lastWanted_;  //a change of some other line is none of this device's business
  lastWanted_ = want;
  // After a failure at 5 s, a change at 5.4 s is counted lost without touching the device; from 6
  // s a call reopens it, even one that moved none of its lines.
  if (fd_ < 0 && (ns < nextRetryNs_ || !reattach(ns))) {
    if (moved) lost_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // failed() clears appliedKnown_, so a stale applied_ cannot suppress the write after a reopen.
  if (appliedKnown_ && want == applied_) return;
  if (apply(want) == 0) {
    applied_ = want;
    appliedKnown_ = true;
    return;
  }
  failed(ns, errno);
  if (moved) lost_.fetch_add(1, std::memory_order_relaxed);
}

void DeviceSink::failed(uint64_t ns, int error) {
  lastError_ = error;
  ++deviceFailures_;
  detach(false);
  fd_ = -1;
  appliedKnown_ = false;
  nextRetryNs_ = ns + retryNs;
  state_.store(1, std::memory_order_relaxed);
}

bool DeviceSink::reattach(uint64_t ns) {
  // Set before the attempt, so a refused one also waits out retryNs.
  nextRetryNs_ = ns + retryNs;
  if (attach(lastWanted_) != 0) {
    reopenError_ = errno;
    return false;
  }
  ++reopens_;
  state_.store(2, std::memory_order_relaxed);
  return true;
}

void DeviceSink::finish(uint64_t ns) {
  // Makes a second finish, or one after release, do nothing.
  if (state_.load(std::memory_order_relaxed) == 3) return;
  //a device that is down gets one more chance to show the last levels (the idle ones, normally)
  if (fd_ < 0 && !reattach(ns)) {
    downAtExit_ = true;
    state_.store(3, std::memory_order_relaxed);
    return;
  }
  if (!appliedKnown_ || applied_ != lastWanted_) {
    if (apply(lastWanted_) == 0) {
      applied_ = lastWanted_;
      appliedKnown_ = true;
    } else {
      lastError_ = errno;
      ++deviceFailures_;
      // Levels that cannot be shown at the end count as one lost change.
      lost_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  detach(true);
  fd_ = -1;
  state_.store(3, std::memory_order_relaxed);
}

const char* DeviceSink::state() const {
  switch (state_.load(std::memory_order_relaxed)) {
    case 1: return "down";
    case 2: return "back";
    case 3: return "closed";
    default: return "ok";
  }
}

std::string DeviceSink::report() const {
  uint64_t lost = lost_.load(std::memory_order_relaxed);
  if (lost == 0 && deviceFailures_ == 0) return {};
  std::string line = name_ + ": " + std::to_string(lost) + " line change" + (lost == 1 ? "" : "s") +
                     " lost; the device failed " + std::to_string(deviceFailures_) +
                     (deviceFailures_ == 1 ? " time" : " times");
  if (lastError_ != 0) line += std::string(deviceFailures_ == 1 ? " (" : " (last: ") + std::strerror(lastError_) + ")";
  line += ", reopened " + std::to_string(reopens_) + (reopens_ == 1 ? " time" : " times");
  if (downAtExit_) line += std::string("; still down at exit (") + std::strerror(reopenError_) + ")";
  return line;
}
