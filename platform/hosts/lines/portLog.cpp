// The port log.
#include "platform/hosts/lines/portLog.h"
#include <cstring>
#include "platform/spinFlag.h"

namespace {
std::atomic<PortLogSink*> active{nullptr};

// timer thread: (and the main flow) every port access of both
void logToActive(uint64_t ns, bool out, int port, uint8_t value) {
  if (PortLogSink* log = active.load(std::memory_order_acquire)) log->record(ns, out, port, value);
}
}  // namespace

PortLogSink::PortLogSink(std::string path) : path_(std::move(path)), name_("ZOTREL_PORTLOG " + path_) {}

int PortLogSink::open(std::string& message) {
  std::string error;
  if (out_.open(path_, error) != 0) {
    message = "ZOTREL_PORTLOG: " + path_ + ": " + error;
    return 1;
  }
  active.store(this, std::memory_order_release);
  setPortLog(logToActive);
  return 0;
}

void PortLogSink::record(uint64_t ns, bool out, int port, uint8_t value) {
  static const char hex[] = "0123456789abcdef";
  char tail[13];  // " out 40 f9\n"
  int n = 0;
  for (const char* word = out ? " out " : " in "; *word; ++word) tail[n++] = *word;
  tail[n++] = hex[(port >> 4) & 0xF];
  tail[n++] = hex[port & 0xF];
  tail[n++] = ' ';
  tail[n++] = hex[value >> 4];
  tail[n++] = hex[value & 0xF];
  tail[n++] = '\n';
  spinLock(busy_);
  if (!closed_) {
    out_.putDecimal(ns);
    out_.put(tail, size_t(n));
    noteErrors();
  }
  spinUnlock(busy_);
}

void PortLogSink::noteErrors() {
  if (out_.lastError() == 0) return;
  lostBytes_.store(out_.lostBytes(), std::memory_order_relaxed);
  if (!failed_.exchange(true, std::memory_order_acq_rel)) lineSinkStopped();
}

void PortLogSink::begin() {
  spinLock(busy_);
  if (!closed_) {
    out_.begin();
    noteErrors();
  }
  spinUnlock(busy_);
}

void PortLogSink::finish(uint64_t) {
  if (active.load() == this) {
    setPortLog(nullptr);
    active.store(nullptr);
  }
  spinLock(busy_);
  if (!closed_) {
    closed_ = true;
    out_.close();
    noteErrors();
  }
  spinUnlock(busy_);
}

void PortLogSink::release() {
  if (active.load() == this) {
    setPortLog(nullptr);
    active.store(nullptr);
  }
  spinLock(busy_);
  closed_ = true;
  out_.abandon();
  spinUnlock(busy_);
}

std::string PortLogSink::report() const {
  if (!failed_.load(std::memory_order_acquire)) return {};
  return name_ + ": writing failed (" + std::strerror(out_.lastError()) + "); the log stopped at its last whole line, " +
         std::to_string(lostBytes_.load(std::memory_order_relaxed)) + " bytes lost";
}
