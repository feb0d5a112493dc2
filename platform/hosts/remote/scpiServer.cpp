// The network thread. It sleeps in epoll_wait until a socket or the editor's flow has
// something: nothing of it runs on the editor's flow or the timer thread. Every socket is
// non-blocking; a client is read only while few of its messages wait to be carried out, so a
// client that floods holds back itself alone. Answers are kept for a client until its socket
// takes them, however long: one that reads gets them all; one whose answers to earlier messages
// still wait unread past the limit when a later message's answers come is dropped. A client from which no message came for the idle limit is closed,
// and when every place is taken a newcomer takes the place of the one idle longest, if that one
// has been idle long enough: no set of clients holds the instrument for good.
#include "platform/hosts/remote/scpiServer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/control/heldFiles.h"
#include "platform/control/remote.h"
#include "platform/hosts/remote/peerAllow.h"
#include "platform/hosts/remote/scpiEndpoints.h"
#include "platform/hosts/remote/vxi11Server.h"
#include "platform/support/quietThread.h"

namespace {

constexpr int queuedLimit = 64;            // messages of one client waiting to run: read no more
constexpr size_t readChunk = 16 * 1024;
constexpr int sendBuffer = 16 * 1024;      // the kernel doubles it: what it holds counts as unread too
constexpr uint64_t wakeTag = 1000;
constexpr uint64_t listenerTag = 2000;
constexpr uint64_t msNs = 1000000;
constexpr uint64_t replaceableIdleNs = 10000 * msNs;   // a newcomer at the limit replaces a client idle this long

struct Listener {
  int         fd;
  std::string path;                        // unix: removed at exit if it is still ours
  dev_t       device;
  ino_t       inode;
};

struct Client {
  int         fd = -1;                     // -1: not connected
  bool        ended = false;               // no more messages from it: the close is posted
  bool        claimed = false;             // its slot is taken in the shared count (remote.h)
  bool        retiring = false;            // ended, and the editor's flow is not done with it yet
  uint32_t    id = 0;
  std::string line;                        // the message being received
  bool        discarding = false;          // past the message limit: up to the next LF
  std::string out;                         // answers, from outSent on not yet taken by the socket
  size_t      outSent = 0;                 // taken: cut away once it is most of out, not at every send
  bool        answerOpen = false;          // out ends inside an answer line: what comes next is the rest of it
  bool        reading = true;              // EPOLLIN wanted: few of its messages wait to run
  bool        writing = false;             // EPOLLOUT wanted: answers wait
  bool        deaf = false;                // it can take no answer any more; its last messages still run
  bool        watched = false;             // in the epoll set
  bool        tcp = false;                 // a TCP connection (not a Unix socket): acknowledged at once, answers sent at once
  uint64_t    heard = 0;                   // when it connected or its last message came (CLOCK_MONOTONIC, ns)
};

std::vector<Listener> listeners;
Client clients[remoteClientSlots];
int epollFd = -1, wakeFd = -1;
pthread_t thread{};
bool threadRunning = false;
std::atomic<bool> stopping{false};
std::vector<RemoteEvent> outgoing;         // posted after each round
uint64_t idleLimitNs = 0;                  // ZOTREL_SCPI_IDLE; 0: never closed for being idle

uint64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// idle: nothing came from it for so long, and nothing of it waits on the editor's flow
bool idleFor(const Client& c, uint64_t now, uint64_t limit) {
  return c.fd >= 0 && now - c.heard >= limit && remoteQueuedMessages(int(&c - clients)) == 0;
}

void wakeThread() {
  uint64_t one = 1;
  if (write(wakeFd, &one, sizeof one) < 0) {}
}

// a socket neither read nor written is out of the epoll set: a hang-up must not wake us in a loop
void watch(Client& c) {
  uint32_t want = (c.reading ? uint32_t(EPOLLIN | EPOLLRDHUP) : 0u) | (c.writing && !c.deaf ? uint32_t(EPOLLOUT) : 0u);
  epoll_event ev{};
  ev.events = want;
  ev.data.u64 = uint64_t(&c - clients);
  if (want == 0) {
    if (c.watched) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    c.watched = false;
    return;
  }
  epoll_ctl(epollFd, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
  c.watched = true;
}

// every listener's clients, VXI-11 links too; one that has said all and waits for its answers is going
int connectedCount() { return remoteSlotsConnected(); }

// the socket is gone and the editor's flow is done with it: the slot may take a new client
void release(Client& c) {
  if (!c.claimed || c.fd >= 0 || c.retiring) return;
  c.claimed = false;
  freeRemoteSlot(int(&c - clients));
}

void post(RemoteEventKind kind, const Client& c, std::string text = {}) { outgoing.push_back({kind, c.id, std::move(text)}); }

// no more messages: the editor's flow is told after what it already has
void endInput(Client& c, RemoteEventKind why) {
  if (c.ended) return;
  c.ended = true;
  c.retiring = true;
  c.reading = false;
  c.line.clear();
  endRemoteSlot(int(&c - clients));
  post(why, c);
}

// the socket goes; the slot stays taken until the editor's flow has seen the close
void drop(Client& c) {
  if (c.fd < 0) return;
  if (c.watched) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
  close(c.fd);
  c.fd = -1;
  c.watched = false;
  c.out.clear();
  c.outSent = 0;
  if (!c.ended) endInput(c, RemoteEventKind::closed);
  else if (c.retiring) post(RemoteEventKind::closed, c);   // it had said all, and now it is gone too
  release(c);
}

// dropped for answers it does not read: reset, so that the socket does not stay behind to
// offer them to a closed window, and the client learns it was cut off (not an orderly end)
void cutOff(Client& c) {
  linger reset{1, 0};
  setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  drop(c);
}

void readClient(Client& c);

// at the limit: the one idle longest gives its place, if it has been idle long enough
bool replaceIdlest() {
  uint64_t now = nowNs();
  Client* idlest = nullptr;
  for (Client& c : clients)
    if (c.fd >= 0 && !c.ended && (!idlest || c.heard < idlest->heard)) idlest = &c;
  if (!idlest || !idleFor(*idlest, now, replaceableIdleNs)) return false;
  drop(*idlest);
  return true;
}

// the clients idle past the limit are closed; the wait until the next one may be (ms, -1: none)
int closeIdle() {
  if (idleLimitNs == 0) return -1;
  uint64_t now = nowNs(), next = UINT64_MAX;
  for (Client& c : clients) {
    if (c.fd < 0) continue;
    if (idleFor(c, now, idleLimitNs)) {
      drop(c);
      continue;
    }
    uint64_t due = c.heard + idleLimitNs;
    next = std::min(next, due > now ? due - now : 100 * msNs);   // its messages still wait on the editor's flow: asked again soon
  }
  if (next == UINT64_MAX) return -1;
  return int(std::min<uint64_t>((next + msNs - 1) / msNs, 60000));
}

// at the limit: a client that has hung up, with its end not read yet, makes room
void readHungUp() {
  for (Client& c : clients) {
    if (c.fd < 0 || c.ended || !c.reading) continue;
    pollfd p{c.fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
    for (int chunk = 0; chunk < 64 && c.fd >= 0 && !c.ended; ++chunk) readClient(c);
  }
}

void acceptAll(int listenFd) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;   // EAGAIN, or a connection that went before it was taken
    if (!peerAllowed(reinterpret_cast<const sockaddr*>(&peer))) {   // outside ZOTREL_ALLOW: before it takes a place or any byte is read
      close(fd);
      continue;
    }
    if (connectedCount() >= remoteClientLimit) readHungUp();
    if (connectedCount() >= remoteClientLimit && remoteSlotWaiting()) replaceIdlest();   // only where the newcomer finds a slot
    uint32_t id = 0;
    if (!claimRemoteSlot(RemoteOwner::socket, id)) {   // a 9th (or the editor's flow far behind with the gone ones): closed at once
      close(fd);
      continue;
    }
    Client& c = clients[remoteSlot(id)];
    c = Client{};
    c.fd = fd;
    c.id = id;
    c.claimed = true;
    c.heard = nowNs();
    int one = 1, size = sendBuffer, domain = AF_UNIX;
    socklen_t length = sizeof domain;
    c.tcp = getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && (domain == AF_INET || domain == AF_INET6);
    if (c.tcp) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);   // an answer goes at once, not after the last one's ACK
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    watch(c);
    post(RemoteEventKind::opened, c);
  }
}

// what it has been given to read and has not: ours still, and the socket's not yet taken by it
size_t unreadBytes(const Client& c) {
  int queuedInKernel = 0;
  if (ioctl(c.fd, SIOCOUTQ, &queuedInKernel) != 0 || queuedInKernel < 0) queuedInKernel = 0;
  return c.out.size() - c.outSent + size_t(queuedInKernel);
}

// bytes in: whole lines become messages; a line past the limit is reported once and dropped
void take(Client& c, const char* data, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    bool end = i < n && data[i] == '\n';
    if (!end && i < n) continue;
    size_t length = i - start;
    if (!c.discarding) {
      if (c.line.size() + length > remoteMessageLimit + 1) {   // +1: the CR before the LF
        c.discarding = true;
        c.line.clear();
        post(RemoteEventKind::overlong, c);
      } else {
        c.line.append(data + start, length);
      }
    }
    if (end) {
      c.heard = nowNs();
      if (!c.discarding) {
        if (!c.line.empty() && c.line.back() == '\r') c.line.pop_back();
        if (c.line.size() > remoteMessageLimit) post(RemoteEventKind::overlong, c);
        else post(RemoteEventKind::message, c, std::move(c.line));
      }
      c.line.clear();
      c.discarding = false;
    }
    start = i + 1;
  }
}

void readClient(Client& c) {
  char buffer[readChunk];
  ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n < 0) {    // reset: nobody to answer
    drop(c);
    return;
  }
  if (n == 0) {   // it has said all: a last line without LF is still a message, and it may still read
    if (!c.line.empty() && !c.discarding) post(RemoteEventKind::message, c, std::move(c.line));
    endInput(c, RemoteEventKind::ended);   // a half-closed client still reads: its waits go on
    watch(c);
    return;
  }
  // acknowledged at once: a client that leaves Nagle on (pyvisa-py does) holds its next message
  // until this one's ACK, which the kernel would delay 40 ms for a message that gets no answer.
  // The kernel leaves quick-ACK mode again by itself, so it is asked for after every read.
  if (c.tcp) {
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }
  take(c, buffer, size_t(n));
}

void flush(Client& c) {
  while (c.outSent < c.out.size() && !c.deaf) {
    ssize_t n = send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) c.deaf = true;   // gone for answers; what it sent before it went still runs
    else c.outSent += size_t(n);
  }
  if (c.deaf || c.outSent == c.out.size()) {
    c.out.clear();
    c.outSent = 0;
  } else if (c.outSent > readChunk && c.outSent > c.out.size() / 2) {   // MBs of answers move a few times, not at every send
    c.out.erase(0, c.outSent);
    c.outSent = 0;
  }
  if (c.out.empty() && c.ended && !c.retiring) {   // every answer it will get is out
    drop(c);
    return;
  }
  bool wantWrite = !c.out.empty();
  if (wantWrite != c.writing) {
    c.writing = wantWrite;
    watch(c);
  }
}

Client* clientOf(uint32_t id) {
  Client& c = clients[remoteSlot(id)];
  return c.id == id ? &c : nullptr;
}

void deliverAnswers() {
  std::vector<RemoteAnswer> answers;
  if (!takeRemoteAnswers(answers)) return;
  for (RemoteAnswer& a : answers) {
    Client* c = clientOf(a.client);
    if (!c) continue;
    if (a.text.empty()) {            // the editor's flow is done with an ended client: its answers came before this
      c->retiring = false;
      if (c->fd >= 0) flush(*c);
      release(*c);
      continue;
    }
    if (c->fd < 0 || c->deaf) continue;
    if (!c->answerOpen && unreadBytes(*c) > remoteAnswerLimit) {   // a new message's answers, the last ones still unread
      cutOff(*c);
      continue;
    }
    c->out += a.text;
    c->answerOpen = a.text.back() != '\n';
    flush(*c);
  }
}

// a client held back is read again once its waiting messages have been taken
void resumeReading() {
  for (Client& c : clients) {
    if (c.fd < 0 || c.ended) continue;
    bool read = remoteQueuedMessages(int(&c - clients)) < queuedLimit;
    if (read != c.reading) {
      c.reading = read;
      watch(c);
    }
  }
}

void* serve(void*) {
  pthread_setname_np(pthread_self(), "zotrel-scpi");
  epoll_event events[32];
  int wait = -1;
  while (!stopping.load()) {
    int n = epoll_wait(epollFd, events, 32, wait);
    bool accepting = false;
    for (int i = 0; i < n; ++i) {
      uint64_t tag = events[i].data.u64;
      if (tag == wakeTag) {
        uint64_t count;
        if (read(wakeFd, &count, sizeof count) < 0) {}
      } else if (tag >= listenerTag) {
        accepting = true;
      } else {
        Client& c = clients[tag];
        if (c.fd < 0) continue;
        uint32_t got = events[i].events;
        if (got & EPOLLOUT) flush(c);
        if (c.fd >= 0 && c.reading && (got & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) readClient(c);
        else if (c.fd >= 0 && !c.reading && (got & (EPOLLHUP | EPOLLERR))) flush(c);  // writing only: it finds the end
      }
    }
    // after the clients: one that has just hung up no longer counts against the limit
    for (int i = 0; accepting && i < n; ++i)
      if (events[i].data.u64 >= listenerTag) acceptAll(listeners[events[i].data.u64 - listenerTag].fd);
    postRemoteEvents(outgoing);
    deliverAnswers();
    wait = closeIdle();
    postRemoteEvents(outgoing);   // drops found while answering, and the idle ones
    resumeReading();
    setRemoteClientCount(connectedCount());
  }
  return nullptr;
}

}  // namespace

int checkScpiEndpoints(const std::string& value, std::string& message) {
  std::vector<ScpiEndpoint> endpoints;
  std::string why;
  if (parseScpiEndpoints(value, endpoints, why) == 0) return 0;
  message = "ZOTREL_SCPI=\"" + value + "\": " + why;
  return 1;
}

int openScpiListeners(const std::string& value, std::string& message) {
  std::vector<ScpiEndpoint> endpoints;
  std::string why;
  if (parseScpiEndpoints(value, endpoints, why) != 0) {
    message = "ZOTREL_SCPI=\"" + value + "\": " + why;
    return 1;
  }
  for (const ScpiEndpoint& e : endpoints) {
    int fd = -1;
    if (e.vxi11 ? openVxi11Endpoint(e, why) != 0 : openScpiEndpoint(e, fd, why) != 0) {
      stopScpiServer();
      message = "ZOTREL_SCPI=\"" + value + "\": " + why;
      return 1;
    }
    Listener l{fd, e.unixSocket ? e.path : std::string(), 0, 0};
    struct stat st;
    if (e.unixSocket && stat(e.path.c_str(), &st) == 0) {
      l.device = st.st_dev;
      l.inode = st.st_ino;
    }
    if (!e.vxi11) listeners.push_back(l);   // a VXI-11 instrument's channels are its own thread's
    if (e.unixSocket) holdFileNamed(e.path.c_str());   // no remote client reads or replaces it
    if (!e.unixSocket && e.loopback && peerAdmissible(reinterpret_cast<const sockaddr*>(&e.address)))   // the list may keep this machine out too
      std::fprintf(stderr,
                   "zotrel: ZOTREL_SCPI: %s is loopback, which every user of this machine reaches: any of them can "
                   "drive the outputs and store data files (loopback is not private; a Unix socket, made mode "
                   "0600, is)\n",
                   e.text.c_str());
    if (!e.unixSocket && !e.loopback && !peerListSet())
      std::fprintf(stderr,
                   "zotrel: ZOTREL_SCPI: %s is not loopback: whoever reaches it can drive the outputs (SCPI has no "
                   "login; set ZOTREL_ALLOW to the addresses that may connect, as ZOTREL_ALLOW=192.168.5.0/24,fd00::/8, "
                   "or use a Unix socket or an SSH tunnel)\n",
                   e.text.c_str());
  }
  setRemoteClientCount(0);
  return 0;
}

void startScpiServer(uint64_t idleMs) {
  startVxi11Server(idleMs);
  if (listeners.empty() || threadRunning) return;
  idleLimitNs = idleMs * msNs;
  stopping.store(false);
  epollFd = epoll_create1(EPOLL_CLOEXEC);
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = wakeTag;
  epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev);
  for (size_t i = 0; i < listeners.size(); ++i) {
    ev.data.u64 = listenerTag + i;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, listeners[i].fd, &ev);
  }
  setRemoteNetworkWake(wakeThread);
  threadRunning = startQuietThread([] { return pthread_create(&thread, nullptr, serve, nullptr) == 0; });
}

void stopScpiServer() {
  if (threadRunning) {
    stopping.store(true);
    wakeThread();
    pthread_join(thread, nullptr);
    threadRunning = false;
  }
  setRemoteNetworkWake(nullptr);
  stopVxi11Server();
  for (Client& c : clients)
    if (c.fd >= 0) {
      close(c.fd);
      c.fd = -1;
    }
  for (const Listener& l : listeners) {
    close(l.fd);
    struct stat st;
    if (!l.path.empty() && stat(l.path.c_str(), &st) == 0 && st.st_dev == l.device && st.st_ino == l.inode)
      unlink(l.path.c_str());   // ours still: another program's socket of that name stays
  }
  listeners.clear();
  if (epollFd >= 0) close(epollFd);
  if (wakeFd >= 0) close(wakeFd);
  epollFd = wakeFd = -1;
  if (remoteClientCount() >= 0) setRemoteClientCount(-1);
}
