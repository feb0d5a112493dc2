// The VXI-11 abort and interrupt channels: device_abort ends a link's waiting call from a
// connection of its own; create_intr_chan connects back to the client's interrupt server, which
// the service requests (device_intr_srq) go to. On the network thread.
#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hosts/remote/vxi11State.h"

namespace vxi11 {

namespace {

constexpr size_t interruptOutLimit = 4096;        // service requests the client's interrupt server does not take: dropped
constexpr uint32_t intrSrq = 30;                  // device_intr_srq

}  // namespace

// device_abort: the link's waiting call ends
void abortCall(Connection& c, const std::string& record, const RpcCall& call) {
  if (call.procedure == 0) {
    c.out += acceptedReply(call.xid, rpcSuccess);
    return;
  }
  if (call.procedure != device_abort) {
    c.out += acceptedReply(call.xid, rpcProcUnavail);
    return;
  }
  Device_Link lid;
  if (!decode(c, record, call, xdrproc_t(xdr_Device_Link), lid)) return;
  Link* l = lid > 0 ? liveLink(uint32_t(lid)) : nullptr;
  if (l) {
    Connection& owner = connections[l->connection];
    if (owner.pending.kind != Waiting::none && owner.pending.client == l->client) {
      if (owner.pending.kind == Waiting::createLink) endLink(*l);
      replyFailure(owner, owner.pending.xid, owner.pending.procedure, errAbort);
      owner.pending = Pending{};
    }
  }
  replyError(c, call.xid, l ? errNone : errInvalidLink);
}

void interruptChannel(Connection& c, const RpcCall& call, const std::string& record) {
  Device_RemoteFunc f;
  if (!decode(c, record, call, xdrproc_t(xdr_Device_RemoteFunc), f)) return;
  long error = errNone;
  // only back to the client itself: a link never makes the instrument connect elsewhere
  if (c.interrupt.fd >= 0) error = errChannelThere;
  else if (f.progFamily != DEVICE_TCP) error = errNotSupported;
  else if (htonl(uint32_t(f.hostAddr)) != c.peer.sin_addr.s_addr) error = errAddress;
  if (error == errNone) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = c.peer.sin_addr;
    to.sin_port = htons(uint16_t(f.hostPort));
    if (fd < 0 || (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      if (fd >= 0) close(fd);
      error = errNoChannel;
    } else {
      c.interrupt = Interrupt{fd, false, {}, uint32_t(f.progNum), uint32_t(f.progVers), 0};
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
      ev.data.u64 = interruptTag + uint64_t(indexOf(c));
      epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
  }
  replyError(c, call.xid, error);
}

void interruptEvent(Connection& c, uint32_t events) {
  Interrupt& i = c.interrupt;
  if (i.fd < 0) return;
  if (events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) {
    closeInterrupt(c);
    return;
  }
  if (events & EPOLLIN) {   // the server's replies, if it sends any: read and dropped
    char sink[512];
    ssize_t n = recv(i.fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      closeInterrupt(c);
      return;
    }
  }
  if (events & EPOLLOUT) i.connected = true;
  while (i.connected && !i.out.empty()) {
    ssize_t n = send(i.fd, i.out.data(), i.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      closeInterrupt(c);
      return;
    }
    i.out.erase(0, size_t(n));
  }
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | (i.connected && i.out.empty() ? 0u : uint32_t(EPOLLOUT));
  ev.data.u64 = interruptTag + uint64_t(indexOf(c));
  epoll_ctl(epollFd, EPOLL_CTL_MOD, i.fd, &ev);
}

void serviceRequest(Link& l) {
  if (!l.live || !l.serviceRequests) return;
  Connection& c = connections[l.connection];
  Interrupt& i = c.interrupt;
  if (i.fd < 0 || i.out.size() > interruptOutLimit) return;
  Device_SrqParms p{{u_int(l.handle.size()), l.handle.data()}};
  i.out += callRecord(++i.xid, i.program, i.version, intrSrq, encodeXdr(xdrproc_t(xdr_Device_SrqParms), &p));
  interruptEvent(c, 0);
}

}  // namespace vxi11
