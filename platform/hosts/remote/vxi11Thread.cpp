// The VXI-11 network thread. Like the socket listeners' thread it sleeps in epoll_wait until a
// socket, a deadline or the editor's flow has something, and nothing of it runs on the editor's
// flow or the timer thread. Every socket is non-blocking and every record is bounded
// (rpcRecord.h); a connection carries one call at a time, as VXI-11 clients make them: a call
// that waits (a read with no answer yet, a lock held by another link, a link whose messages
// pile up) holds its connection alone, until its answer comes or its timeout passes. A client
// that sends garbage is closed; one that does not read its replies is read no more.
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/hosts/remote/peerAllow.h"
#include "platform/hosts/remote/vxi11Server.h"
#include "platform/hosts/remote/vxi11State.h"
#include "platform/support/quietThread.h"

namespace vxi11 {

namespace {

constexpr uint64_t linklessNs = 10000 * msNs;     // a core connection without a link, a portmapper connection: closed after
constexpr size_t readChunk = 16 * 1024;
constexpr uint8_t stbMessage = 1 << 4, stbMaster = 1 << 6;   // the status byte's message available and master summary

pthread_t thread{};
bool threadRunning = false;
std::atomic<bool> stopping{false};
uint64_t idleLimitNs = 0;              // ZOTREL_SCPI_IDLE: a link without a call for so long is ended; 0: never

// ---- sockets

void flush(Connection& c) {
  while (!c.out.empty()) {
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      closeConnection(c);
      return;
    }
    c.out.erase(0, size_t(n));
  }
}

// the records read so far, while no call waits and the replies are taken
void takeRecords(Connection& c, uint64_t now) {
  size_t used = 0;
  while (c.fd >= 0 && mayRead(c) && used < c.in.size()) {
    size_t consumed = 0;
    RecordStep step = readRecord(c.reader, c.in.data() + used, c.in.size() - used, consumed);
    used += consumed;
    if (step == RecordStep::tooLong) {
      closeConnection(c);
      return;
    }
    if (step == RecordStep::more) break;
    std::string record = std::move(c.reader.record);
    c.reader.record.clear();
    if (!handleRecord(c, record, now)) {
      closeConnection(c);
      return;
    }
  }
  if (c.fd >= 0) c.in.erase(0, used);
}

void readConnection(Connection& c, uint64_t now) {
  if (!mayRead(c) || c.in.size() >= readChunk) return;
  char buffer[readChunk];
  ssize_t n = recv(c.fd, buffer, sizeof buffer - c.in.size(), 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    closeConnection(c);
    return;
  }
  c.in.append(buffer, size_t(n));
  takeRecords(c, now);
}

void acceptOn(int listenFd, Channel channel) {
  int first = channel == Channel::core ? 0 : channel == Channel::abort ? coreConnections : coreConnections + abortConnections;
  int count = channel == Channel::core ? coreConnections : channel == Channel::abort ? abortConnections : portmapConnections;
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (!peerAllowed(reinterpret_cast<const sockaddr*>(&peer))) {   // outside ZOTREL_ALLOW: no link, no portmapper answer, no place taken
      close(fd);
      continue;
    }
    Connection* place = nullptr;
    Connection* oldest = nullptr;   // at the limit: the oldest without a link gives its place
    for (int i = first; i < first + count && !place; ++i) {
      Connection& c = connections[i];
      if (c.fd < 0) {
        place = &c;
        break;
      }
      bool linked = false;
      for (const Link& l : links) linked |= l.live && l.connection == i;
      if (!linked && (!oldest || c.opened < oldest->opened)) oldest = &c;
    }
    if (!place && oldest) {
      closeConnection(*oldest);
      place = oldest;
    }
    if (!place) {
      close(fd);
      continue;
    }
    *place = Connection{};
    place->fd = fd;
    place->channel = channel;
    place->peer = peer;
    place->opened = nowNs();
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    watch(*place);
  }
}

void deliverAnswers(uint64_t now) {
  std::vector<RemoteAnswer> answers;
  if (!takeRemoteAnswers(answers, RemoteOwner::vxi11)) return;
  for (RemoteAnswer& a : answers) {
    Link& l = links[remoteSlot(a.client)];
    if (l.client != a.client) continue;
    switch (a.kind) {
      case RemoteAnswerKind::line:
        if (a.text.empty()) {   // the editor's flow is done with a destroyed link
          if (l.ended) {
            l = Link{};
            freeRemoteSlot(remoteSlot(a.client));
          }
          break;
        }
        if (!l.live || l.clears > 0) break;
        l.unread += a.text.size();
        l.answers.push_back(std::move(a.text));
        if (l.unread > remoteAnswerLimit) endLink(l);   // it does not read what it asked for
        break;
      case RemoteAnswerKind::statusByte:
        if (l.live && !a.text.empty()) {
          Pending& p = connections[l.connection].pending;
          if (p.kind == Waiting::statusByte && p.client == l.client) {
            // the answers its messages gave before are here by now: whether one waits unread is
            // this side's to say, and the master summary with it
            uint8_t b = uint8_t(a.text[0]) & ~uint8_t(stbMessage | stbMaster), enable = a.text.size() > 1 ? uint8_t(a.text[1]) : 0;
            if (l.unread > 0) b |= stbMessage;
            if (b & enable & ~stbMaster) b |= stbMaster;
            p.statusByte = b;
          }
        }
        break;
      case RemoteAnswerKind::cleared:
        if (l.clears > 0) --l.clears;
        break;
      case RemoteAnswerKind::serviceRequest:
        serviceRequest(l);
        break;
    }
  }
  (void)now;
}

// the waiting calls tried again, the deadlines passed; the wait until the next one (ms, -1: none)
int pass(uint64_t now) {
  uint64_t next = UINT64_MAX;
  for (Link& l : links) {   // idle: no call for the limit, and none waiting
    if (!l.live || idleLimitNs == 0) continue;
    const Pending& p = connections[l.connection].pending;
    if (p.kind != Waiting::none && p.client == l.client) continue;
    if (l.heard + idleLimitNs <= now) endLink(l);
    else next = std::min(next, l.heard + idleLimitNs);
  }
  for (Connection& c : connections) {
    if (c.fd < 0) continue;
    if (c.pending.kind != Waiting::none && attempt(c, now)) takeRecords(c, now);
    if (c.fd < 0) continue;
    Waiting kind = c.pending.kind;   // a deadline already past is one this call does not wait on
    if ((kind == Waiting::read || kind == Waiting::statusByte || kind == Waiting::write) && c.pending.ioDeadline > now)
      next = std::min(next, c.pending.ioDeadline);
    if ((kind == Waiting::lock || kind == Waiting::createLink || kind == Waiting::generic || kind == Waiting::write) &&
        c.pending.lockDeadline > now)
      next = std::min(next, c.pending.lockDeadline);
    bool linked = false;
    for (const Link& l : links) linked |= l.live && l.connection == indexOf(c);
    if (c.channel != Channel::abort && !linked) {
      if (c.opened + linklessNs <= now) {
        closeConnection(c);
        continue;
      }
      next = std::min(next, c.opened + linklessNs);
    }
    flush(c);
    if (c.fd >= 0) {
      takeRecords(c, now);
      flush(c);
    }
    if (c.fd >= 0) watch(c);
  }
  if (next == UINT64_MAX) return -1;
  return next <= now ? 0 : int(std::min<uint64_t>((next - now + msNs - 1) / msNs, 60000));
}

void* serve(void*) {
  pthread_setname_np(pthread_self(), "zotrel-vxi11");
  epoll_event events[32];
  int wait = -1;
  while (!stopping.load()) {
    int n;
    if (readAwaitedUntil > nowNs()) {   // polled, without sleeping, until the read comes or the time is up
      n = epoll_wait(epollFd, events, 32, 0);
      if (n == 0 && readAwaitedUntil > nowNs()) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        continue;
      }
    } else {
      n = epoll_wait(epollFd, events, 32, wait);
    }
    uint64_t now = nowNs();
    for (int k = 0; k < n; ++k) {
      uint64_t tag = events[k].data.u64;
      uint32_t got = events[k].events;
      if (tag == wakeTag) {
        uint64_t count;
        if (read(wakeFd, &count, sizeof count) < 0) {}
      } else if (tag == coreTag) {
        acceptOn(listening.core, Channel::core);
      } else if (tag == abortTag) {
        acceptOn(listening.abort, Channel::abort);
      } else if (tag == portmapTcpTag) {
        acceptOn(listening.portmapTcp, Channel::portmap);
      } else if (tag == portmapUdpTag) {
        answerDatagrams(listening.portmapUdp);
      } else if (tag == portmapBroadcastTag) {
        answerDatagrams(listening.portmapBroadcast);
      } else if (tag == coreUdpTag) {
        answerDatagrams(listening.coreUdp);
      } else if (tag >= interruptTag) {
        interruptEvent(connections[tag - interruptTag], got);
      } else {
        Connection& c = connections[tag];
        if (c.fd < 0) continue;
        if (got & EPOLLOUT) flush(c);
        if (c.fd >= 0 && (got & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) readConnection(c, now);
      }
    }
    deliverAnswers(now);
    wait = pass(now);
    postRemoteEvents(outgoing);
    setRemoteClientCount(remoteSlotsConnected());
  }
  return nullptr;
}

}  // namespace

}  // namespace vxi11

using namespace vxi11;

void startVxi11Server(uint64_t idleMs) {
  if (listening.core < 0 || threadRunning) return;
  idleLimitNs = idleMs * msNs;
  stopping.store(false);
  epollFd = epoll_create1(EPOLL_CLOEXEC);
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  for (auto [fd, tag] : {std::pair{wakeFd, wakeTag}, {listening.core, coreTag}, {listening.abort, abortTag},
                         {listening.portmapTcp, portmapTcpTag}, {listening.portmapUdp, portmapUdpTag},
                         {listening.portmapBroadcast, portmapBroadcastTag}, {listening.coreUdp, coreUdpTag}}) {
    if (fd < 0) continue;
    ev.data.u64 = tag;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
  }
  setRemoteNetworkWake(wakeThread, RemoteOwner::vxi11);
  setRemoteVxi11(true);
  threadRunning = startQuietThread([] { return pthread_create(&thread, nullptr, serve, nullptr) == 0; });
}

void stopVxi11Server() {
  if (threadRunning) {
    stopping.store(true);
    wakeThread();
    pthread_join(thread, nullptr);
    threadRunning = false;
  }
  setRemoteNetworkWake(nullptr, RemoteOwner::vxi11);
  setRemoteVxi11(false);
  for (Connection& c : connections) {
    if (c.interrupt.fd >= 0) close(c.interrupt.fd);
    if (c.fd >= 0) close(c.fd);
    c = Connection{};
  }
  for (Link& l : links) l = Link{};
  if (lockHolder) setLock(0);
  closeListeners();
  if (epollFd >= 0) close(epollFd);
  if (wakeFd >= 0) close(wakeFd);
  epollFd = wakeFd = -1;
}
