// The remote-control link: two queues and the flags the keyboard poll looks at.
#include "platform/control/remote.h"

#include <algorithm>
#include <atomic>
#include <iterator>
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

std::atomic<void (*)()> networkWake[4] = {nullptr, nullptr, nullptr, nullptr};   // by RemoteOwner
void (*runner)() = nullptr;
bool running = false;
std::atomic<int> clients{-1};          // -1: not listening
std::atomic<int64_t> refusedPeers{-1};   // -1: no allow list, nothing refused

enum class SlotState : uint8_t { free, connected, ended };

std::mutex slotLock;                      // the network threads claim and free slots
SlotState slotStates[remoteClientSlots];  // under slotLock
RemoteOwner slotOwners[remoteClientSlots];
uint32_t connections = 0;                 // numbers the clients, whatever their listener
std::atomic<int> connectedSlots{0};
std::atomic<uint32_t> lockHolder{0};
std::atomic<bool (*)(std::string_view)> changeTest{nullptr};
std::atomic<bool> vxi11Listening{false};

// the thread of the listener whose client it is (a slot never claimed: the socket side's, as
// its answers are): the others have nothing to do with it, and a wake costs the editor's flow a
// system call and the woken thread a CPU
void wakeNetwork(uint32_t client) {
  RemoteOwner owner;
  {
    std::lock_guard<std::mutex> hold(slotLock);
    owner = slotOwners[remoteSlot(client)];
  }
  if (owner == RemoteOwner::none) owner = RemoteOwner::socket;
  if (void (*wake)() = networkWake[int(owner)].load(std::memory_order_acquire)) wake();
}

void countSlots() {
  int n = 0;
  for (SlotState s : slotStates) n += s == SlotState::connected;
  connectedSlots.store(n, std::memory_order_relaxed);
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

bool takeRemoteAnswers(std::vector<RemoteAnswer>& into, RemoteOwner owner) {
  RemoteOwner owners[remoteClientSlots];
  {
    std::lock_guard<std::mutex> hold(slotLock);
    std::copy(std::begin(slotOwners), std::end(slotOwners), owners);
  }
  std::lock_guard<std::mutex> hold(answerLock);
  size_t kept = 0, before = into.size();
  for (size_t i = 0; i < answers.size(); ++i) {
    RemoteOwner of = owners[remoteSlot(answers[i].client)];
    if (of == owner || (of == RemoteOwner::none && owner == RemoteOwner::socket))   // a slot never claimed: the socket side's, as before slots were shared
      into.push_back(std::move(answers[i]));
    else if (kept++ != i) answers[kept - 1] = std::move(answers[i]);   // another listener's, kept in order (never moved onto itself)
  }
  answers.resize(kept);
  return into.size() > before;
}

void setRemoteNetworkWake(void (*wake)(), RemoteOwner owner) {
  networkWake[int(owner)].store(wake, std::memory_order_release);
}
void setRemoteClientCount(int count) { clients.store(count, std::memory_order_relaxed); }
int remoteClientCount() { return clients.load(std::memory_order_relaxed); }

bool claimRemoteSlot(RemoteOwner owner, uint32_t& client) {
  std::lock_guard<std::mutex> hold(slotLock);
  int connected = 0, free = -1;
  for (int i = 0; i < remoteClientSlots; ++i) {
    connected += slotStates[i] == SlotState::connected;
    if (free < 0 && slotStates[i] == SlotState::free) free = i;
  }
  if (free < 0 || connected >= remoteClientLimit) return false;
  slotStates[free] = SlotState::connected;
  slotOwners[free] = owner;
  client = ++connections * uint32_t(remoteClientSlots) + uint32_t(free);
  countSlots();
  return true;
}

bool remoteSlotWaiting() {
  std::lock_guard<std::mutex> hold(slotLock);
  for (SlotState s : slotStates)
    if (s == SlotState::free) return true;
  return false;
}

int remoteSlotsConnected() { return connectedSlots.load(std::memory_order_relaxed); }

void endRemoteSlot(int slot) {
  std::lock_guard<std::mutex> hold(slotLock);
  if (slotStates[slot] == SlotState::connected) slotStates[slot] = SlotState::ended;
  countSlots();
}

void freeRemoteSlot(int slot) {
  std::lock_guard<std::mutex> hold(slotLock);
  slotStates[slot] = SlotState::free;   // the owner stays: answers still on their way go to it
  countSlots();
}

void setRemoteLockHolder(uint32_t client) { lockHolder.store(client, std::memory_order_release); }
uint32_t remoteLockHolder() { return lockHolder.load(std::memory_order_acquire); }

void setRemoteChangeTest(bool (*changes)(std::string_view)) { changeTest.store(changes, std::memory_order_release); }

void setRemoteVxi11(bool listening) { vxi11Listening.store(listening, std::memory_order_relaxed); }
bool remoteVxi11() { return vxi11Listening.load(std::memory_order_relaxed); }

bool remoteMessageChanges(std::string_view message) {
  bool (*changes)(std::string_view) = changeTest.load(std::memory_order_acquire);
  return !changes || changes(message);
}
void countRefusedPeer() { refusedPeers.fetch_add(1, std::memory_order_relaxed); }
void setRemoteRefusedCounting(bool on) { refusedPeers.store(on ? 0 : -1, std::memory_order_relaxed); }
int64_t remoteRefusedPeers() { return refusedPeers.load(std::memory_order_relaxed); }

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
  if (left == 0 || left == remoteQueuedWake) wakeNetwork(client);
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
  uint32_t client = answer.client;
  {
    std::lock_guard<std::mutex> hold(answerLock);
    answers.push_back(std::move(answer));
  }
  wakeNetwork(client);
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
  {
    std::lock_guard<std::mutex> hold(slotLock);
    for (int i = 0; i < remoteClientSlots; ++i) {
      slotStates[i] = SlotState::free;
      slotOwners[i] = RemoteOwner::none;
    }
    countSlots();
  }
  lockHolder = 0;
  vxi11Listening = false;
  runnerBusy = false;
  runnerWaiting = false;
  for (auto& w : networkWake) w = nullptr;
  runner = nullptr;
  running = false;
  clients = -1;
}

const IdleWorker remoteWorker{remoteWorkWaiting, runRemoteAtIdlePoll, false};

namespace {
bool remoteWaits() { return runnerWaiting.load(std::memory_order_relaxed); }
}  // namespace

const IdleWorker remoteWaitWorker{remoteWaits, runRemoteAtIdlePoll, true};
