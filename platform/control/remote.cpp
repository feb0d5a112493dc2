// The remote-control link: two queues and the flags the keyboard poll looks at.
#include "platform/control/remote.h"

#include <atomic>
#include <mutex>

#include "platform/machine/host.h"

namespace {

std::mutex eventLock;                     // network thread posts, the editor's flow takes
std::deque<RemoteEvent> events;           // under eventLock
int queued[remoteClientSlots];            // messages per slot not yet begun by the editor's flow, under eventLock
std::atomic<bool> eventsWaiting{false};
std::atomic<bool> runnerBusy{false};
std::atomic<bool> runnerWaiting{false};

std::mutex answerLock;
std::vector<RemoteAnswer> answers;        // under answerLock

std::atomic<void (*)()> networkWake{nullptr};
void (*runner)() = nullptr;
bool running = false;
std::atomic<int> clients{-1};          // -1: not listening

void wakeNetwork() {
  if (void (*wake)() = networkWake.load(std::memory_order_acquire)) wake();
}

}  // namespace

void postRemoteEvents(std::vector<RemoteEvent>& posted) {
  if (posted.empty()) return;
  {
    std::lock_guard<std::mutex> hold(eventLock);
    for (RemoteEvent& e : posted) {
      if (e.kind == RemoteEventKind::message) ++queued[remoteSlot(e.client)];
      events.push_back(std::move(e));
    }
    eventsWaiting.store(true, std::memory_order_release);
  }
  posted.clear();
  if (const Host* h = currentHost())
    if (h->wake) h->wake();   // timer mode: the idle poll may be asleep in the host's wait
}

int remoteQueuedMessages(int slot) {
  std::lock_guard<std::mutex> hold(eventLock);
  return queued[slot];
}

bool takeRemoteAnswers(std::vector<RemoteAnswer>& into) {
  std::lock_guard<std::mutex> hold(answerLock);
  if (answers.empty()) return false;
  for (RemoteAnswer& a : answers) into.push_back(std::move(a));
  answers.clear();
  return true;
}

void setRemoteNetworkWake(void (*wake)()) { networkWake.store(wake, std::memory_order_release); }
void setRemoteClientCount(int count) { clients.store(count, std::memory_order_relaxed); }
int remoteClientCount() { return clients.load(std::memory_order_relaxed); }

bool remoteWorkWaiting() {
  return eventsWaiting.load(std::memory_order_relaxed) || runnerBusy.load(std::memory_order_relaxed);
}

bool takeRemoteEvents(std::deque<RemoteEvent>& into) {
  std::lock_guard<std::mutex> hold(eventLock);
  if (events.empty()) return false;
  for (RemoteEvent& e : events) into.push_back(std::move(e));
  events.clear();
  eventsWaiting.store(false, std::memory_order_relaxed);
  return true;
}

void remoteMessageBegun(uint32_t client) {
  int left;
  {
    std::lock_guard<std::mutex> hold(eventLock);
    left = queued[remoteSlot(client)] > 0 ? --queued[remoteSlot(client)] : 0;
  }
  // a client held back for its waiting messages may be read again: told now and then, not at each one
  if (left == 0 || left == remoteQueuedWake) wakeNetwork();
}

void setRemoteBusy(bool busy) { runnerBusy.store(busy, std::memory_order_relaxed); }
void setRemoteWaiting(bool waiting) { runnerWaiting.store(waiting, std::memory_order_relaxed); }

// timer thread: one eventfd write, and only while a client waits
void wakeRemoteWaiter() {
  if (!runnerWaiting.load(std::memory_order_relaxed)) return;
  if (const Host* h = currentHost())
    if (h->wake) h->wake();   // the idle poll may be asleep in the host's wait
}

void postRemoteAnswer(RemoteAnswer answer) {
  {
    std::lock_guard<std::mutex> hold(answerLock);
    answers.push_back(std::move(answer));
  }
  wakeNetwork();
}

void setRemoteRunner(void (*run)()) { runner = run; }

void runRemoteAtIdlePoll() {
  if (!runner || running) return;   // a redraw's own key drain polls too: never a command inside a command
  running = true;
  runner();
  running = false;
}

void resetRemoteLink() {
  {
    std::lock_guard<std::mutex> hold(eventLock);
    events.clear();
    for (int& q : queued) q = 0;
    eventsWaiting = false;
  }
  {
    std::lock_guard<std::mutex> hold(answerLock);
    answers.clear();
  }
  runnerBusy = false;
  runnerWaiting = false;
  networkWake = nullptr;
  runner = nullptr;
  running = false;
  clients = -1;
}

const IdleWorker remoteWorker{remoteWorkWaiting, runRemoteAtIdlePoll, false};

namespace {
bool remoteWaits() { return runnerWaiting.load(std::memory_order_relaxed); }
}  // namespace

const IdleWorker remoteWaitWorker{remoteWaits, runRemoteAtIdlePoll, true};
