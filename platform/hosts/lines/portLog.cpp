// The port log.
#include "platform/hosts/lines/portLog.h"
#include <atomic>

namespace {
std::atomic<PortLogSink*> active{nullptr};

// timer thread: (and the main flow) every port access of both
void logToActive(uint64_t ns, bool out, int port, uint8_t value) {
  if (PortLogSink* log = active.load(std::memory_order_acquire)) log->record(ns, out, port, value);
}
}  // namespace

// a second of the busiest software loop's accesses, and more
PortLogSink::PortLogSink(std::string path) : Recorder(std::move(path), "ZOTREL_PORTLOG", "zotrel-portlog", 1u << 18) {}

int PortLogSink::open(std::string& message) {
  if (Recording::open(message) != 0) return 1;
  active.store(this, std::memory_order_release);
  setPortLog(logToActive);
  return 0;
}

void PortLogSink::stopLogging() {
  if (active.load() == this) {
    setPortLog(nullptr);
    active.store(nullptr);
  }
  waitForTurn();
}

// Recording::finish comes here too
void PortLogSink::closing(uint64_t ns) {
  Recorder::closing(ns);
  stopLogging();
}

void PortLogSink::release() {
  stopLogging();
  Recording::release();
}
