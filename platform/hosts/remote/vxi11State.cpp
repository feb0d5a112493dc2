// The VXI-11 instrument's state (vxi11State.h) and what every part does with it: the clock,
// epoll's watch of a connection, the events for the editor's flow, the links and the lock, the
// replies, and the ends of links, interrupt channels and connections. On the network thread.
#include "platform/hosts/remote/vxi11State.h"

#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

namespace vxi11 {

Listeners listening;
Connection connections[connectionCount];
Link links[remoteClientSlots];
uint64_t readAwaitedUntil = 0;
uint32_t lockHolder = 0;               // the link holding the lock (its client id), 0: none
std::vector<RemoteEvent> outgoing;
int epollFd = -1, wakeFd = -1;

uint64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t after(uint64_t now, unsigned long ms) { return now + uint64_t(ms) * msNs; }

void wakeThread() {
  uint64_t one = 1;
  if (write(wakeFd, &one, sizeof one) < 0) {}
}

int indexOf(const Connection& c) { return int(&c - connections); }

bool mayRead(const Connection& c) { return c.pending.kind == Waiting::none && c.out.size() < rpcRecordLimit; }

void watch(Connection& c) {
  uint32_t want = (mayRead(c) ? uint32_t(EPOLLIN | EPOLLRDHUP) : 0u) | (c.out.empty() ? 0u : uint32_t(EPOLLOUT));
  if (want == c.watching) return;
  epoll_event ev{};
  ev.events = want;
  ev.data.u64 = uint64_t(indexOf(c));
  if (want == 0) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
  else epoll_ctl(epollFd, c.watching ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
  c.watching = want;
}

void post(RemoteEventKind kind, const Link& l, std::string text) { outgoing.push_back({kind, l.client, std::move(text)}); }

Link* liveLink(uint32_t client) {
  Link& l = links[remoteSlot(client)];
  return l.live && l.client == client ? &l : nullptr;
}

// the link of lid on connection c, or none
Link* linkOf(const Connection& c, long lid) {
  if (lid <= 0) return nullptr;
  Link* l = liveLink(uint32_t(lid));
  if (!l || l->connection != indexOf(c)) return nullptr;
  l->heard = nowNs();
  return l;
}

bool lockedAgainst(const Link& l) { return lockHolder != 0 && lockHolder != l.client; }

void setLock(uint32_t client) {
  lockHolder = client;
  setRemoteLockHolder(client);
}

void reply(Connection& c, uint32_t xid, xdrproc_t proc, void* result) {
  c.out += acceptedReply(xid, rpcSuccess, encodeXdr(proc, result));
}

void replyError(Connection& c, uint32_t xid, long error) {
  Device_Error e{error};
  reply(c, xid, xdrproc_t(xdr_Device_Error), &e);
}

// a call that failed: its procedure's own results, with nothing but the error
void replyFailure(Connection& c, uint32_t xid, uint32_t procedure, long error) {
  switch (procedure) {
    case device_write: {
      Device_WriteResp r{error, 0};
      return reply(c, xid, xdrproc_t(xdr_Device_WriteResp), &r);
    }
    case device_read: {
      Device_ReadResp r{error, 0, {0, nullptr}};
      return reply(c, xid, xdrproc_t(xdr_Device_ReadResp), &r);
    }
    case device_readstb: {
      Device_ReadStbResp r{error, 0};
      return reply(c, xid, xdrproc_t(xdr_Device_ReadStbResp), &r);
    }
    case create_link: {
      Create_LinkResp r{error, 0, 0, 0};
      return reply(c, xid, xdrproc_t(xdr_Create_LinkResp), &r);
    }
    default:
      replyError(c, xid, error);
  }
}

// the link goes: its lock with it, the editor's flow told after what it already has
void endLink(Link& l) {
  if (!l.live) return;
  if (lockHolder == l.client) setLock(0);
  connections[l.connection].opened = nowNs();   // a connection without a link may stay so long from now
  l.live = false;
  l.ended = true;
  l.partial.clear();
  l.answers.clear();
  l.unread = 0;
  endRemoteSlot(remoteSlot(l.client));
  post(RemoteEventKind::closed, l);
}

void closeInterrupt(Connection& c) {
  if (c.interrupt.fd >= 0) {
    epoll_ctl(epollFd, EPOLL_CTL_DEL, c.interrupt.fd, nullptr);
    close(c.interrupt.fd);
  }
  c.interrupt = Interrupt{};
}

void closeConnection(Connection& c) {
  if (c.fd < 0) return;
  for (Link& l : links)
    if (l.live && l.connection == indexOf(c)) endLink(l);
  closeInterrupt(c);
  if (c.watching) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
  close(c.fd);
  c = Connection{};
}

}  // namespace vxi11
