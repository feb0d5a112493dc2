// The port log.
#include "platform/hosts/lines/portLog.h"
#include "platform/spinFlag.h"

namespace {
std::atomic<PortLogSink*> active{nullptr};

// timer thread: (and the main flow) every port access of both
void logToActive(uint64_t ns, bool out, int port, uint8_t value) {
  if (PortLogSink* log = active.load(std::memory_order_acquire)) log->record(ns, out, port, value);
}
}  // namespace

PortLogSink::PortLogSink(std::string path) : Recording(std::move(path), "ZOTREL_PORTLOG", "zotrel-portlog") {}

int PortLogSink::open(std::string& message) {
  if (Recording::open(message) != 0) return 1;
  active.store(this, std::memory_order_release);
  setPortLog(logToActive);
  return 0;
}

void PortLogSink::record(uint64_t ns, bool out, int port, uint8_t value) {
  if (!accepting()) return;
  if (ring_.full()) makeRoom();  //outside the flag: the timer thread never waits for the main flow's wait
  spinLock(busy_);
  bool pushedOne = accepting() && ring_.push(PortAccess{ns, uint8_t(port), value, out});
  size_t size = ring_.size();
  spinUnlock(busy_);
  if (pushedOne) pushed(size, ring_.capacity());
}

size_t PortLogSink::take(size_t most) {
  static const char hex[] = "0123456789abcdef";
  PortAccess a;
  size_t taken = 0;
  while (taken < most && ring_.pop(a)) {
    char tail[13];  // " out 40 f9\n"
    int n = 0;
    for (const char* word = a.out ? " out " : " in "; *word; ++word) tail[n++] = *word;
    tail[n++] = hex[a.port >> 4];
    tail[n++] = hex[a.port & 0xF];
    tail[n++] = ' ';
    tail[n++] = hex[a.value >> 4];
    tail[n++] = hex[a.value & 0xF];
    tail[n++] = '\n';
    out_.putDecimal(a.ns);
    out_.put(tail, size_t(n));
    ++taken;
  }
  return taken;
}

void PortLogSink::stopLogging() {
  if (active.load() == this) {
    setPortLog(nullptr);
    active.store(nullptr);
  }
  spinLock(busy_);  //an access on its way into the ring is in before the end
  spinUnlock(busy_);
}

void PortLogSink::closing(uint64_t ns) {
  Recording::closing(ns);
  stopLogging();
}

void PortLogSink::finish(uint64_t ns) {
  Recording::closing(ns);
  stopLogging();
  Recording::finish(ns);
}

void PortLogSink::release() {
  stopLogging();
  Recording::release();
}
