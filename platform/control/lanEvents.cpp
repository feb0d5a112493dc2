// The LAN events' state: set on the editor's flow, read by the listener's thread, under one
// mutex that neither the timer thread nor a tick ever takes.
#include "platform/control/lanEvents.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include "platform/control/runControl.h"
#include "platform/control/timeline.h"

namespace {
constexpr int rememberedMessages = 64;   //repeats come within moments of the first: the last 64 are plenty

struct Remembered {
  uint8_t     domain;
  uint32_t    sequence;
  std::string id;
  uint64_t    ns;
};

struct Lan {
  uint8_t     domain = 0;
  std::string triggerId = "LAN0";
  std::string runId;
  Remembered  seenLast[rememberedMessages]{};
  int         next = 0, held = 0;
  LanFigures  figures{};
};

std::mutex guard;
Lan lan;   //guarded
std::atomic<bool> runWanted{false};
std::atomic<bool (*)(const std::string&, uint64_t)> sender{nullptr};

//under guard: the message was received before (its domain, sequence, id and timestamp alike)
bool repeated(const LanEvent& e) {
  uint64_t ns = lanEventNs(e);
  for (int i = 0; i < lan.held; ++i) {
    const Remembered& r = lan.seenLast[i];
    if (r.domain == e.domain && r.sequence == e.sequence && r.id == e.id && r.ns == ns) return true;
  }
  lan.seenLast[lan.next] = Remembered{e.domain, e.sequence, e.id, ns};
  lan.next = (lan.next + 1) % rememberedMessages;
  if (lan.held < rememberedMessages) ++lan.held;
  return false;
}
}  // namespace

void setLanDomain(uint8_t domain) {
  std::lock_guard<std::mutex> hold(guard);
  lan.domain = domain;
}

uint8_t lanDomain() {
  std::lock_guard<std::mutex> hold(guard);
  return lan.domain;
}

void setLanTriggerId(const std::string& id) {
  std::lock_guard<std::mutex> hold(guard);
  lan.triggerId = id;
}

std::string lanTriggerId() {
  std::lock_guard<std::mutex> hold(guard);
  return lan.triggerId;
}

void setLanRunId(const std::string& id) {
  std::lock_guard<std::mutex> hold(guard);
  lan.runId = id;
  runWanted.store(!id.empty());
}

std::string lanRunId() {
  std::lock_guard<std::mutex> hold(guard);
  return lan.runId;
}

bool lanRunWanted() { return runWanted.load(std::memory_order_relaxed); }

int lanEventArrived(const LanEvent& e) {
  std::unique_lock<std::mutex> hold(guard);
  ++lan.figures.seen;
  int what = e.domain != lan.domain ? lanOtherDomain
             : repeated(e)          ? lanRepeat
             : e.id != lan.triggerId ? lanOtherId
                                    : lanUsed;
  if (what != lanUsed) {
    ++lan.figures.ignored;
    return what;
  }
  hold.unlock();   //the run control takes its own flag: never both at once from here
  uint64_t at = lanEventNs(e) + runFigures().delayNs;
  bool late = at <= timelineNowNs();
  int started = timelineTrigger(TriggerSource::lan, at);
  hold.lock();
  if (started != runOk) {
    ++lan.figures.ignored;
    return lanNotArmed;
  }
  ++lan.figures.used;
  if (late) ++lan.figures.late;
  return late ? lanUsedLate : lanUsed;
}

LanFigures lanFigures() {
  std::lock_guard<std::mutex> hold(guard);
  return lan.figures;
}

int lanStatusText(char* text, int size) {
  LanFigures f = lanFigures();
  if (f.seen == 0) return size > 0 ? (text[0] = 0) : 0;
  return std::snprintf(text, size_t(size), "LAN %llu seen, %llu used, %llu late, %llu ignored", (unsigned long long)f.seen,
                       (unsigned long long)f.used, (unsigned long long)f.late, (unsigned long long)f.ignored);
}

void resetLanEvents() {
  std::lock_guard<std::mutex> hold(guard);
  lan = Lan{};
  runWanted.store(false);
}

void setLanSender(bool (*send)(const std::string&, uint64_t)) { sender.store(send); }
bool lanSenderSet() { return sender.load() != nullptr; }

bool sendLanEventNow(const std::string& id, uint64_t ns) {
  auto send = sender.load();
  return send && send(id, ns);
}
