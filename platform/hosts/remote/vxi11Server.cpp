// The VXI-11 network thread. Like the socket listeners' thread it sleeps in epoll_wait until a
// socket, a deadline or the editor's flow has something, and nothing of it runs on the editor's
// flow or the timer thread. Every socket is non-blocking and every record is bounded
// (rpcRecord.h); a connection carries one call at a time, as VXI-11 clients make them: a call
// that waits (a read with no answer yet, a lock held by another link, a link whose messages
// pile up) holds its connection alone, until its answer comes or its timeout passes. A client
// that sends garbage is closed; one that does not read its replies is read no more.
#include "platform/hosts/remote/vxi11Server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/control/remote.h"
#include "platform/hosts/remote/peerAllow.h"
#include "platform/hosts/remote/rpcRecord.h"
#include "platform/hosts/remote/vxi11Codec.h"

namespace {

// The connection table is cut into fixed ranges: places 0 to 15 for the core channel, 16 to 23 for
// abort, 24 to 31 for the portmapper. acceptOn looks only inside its channel's range, so a crowd
// on one channel takes no place from another.
constexpr int coreConnections = 16, abortConnections = 8, portmapConnections = 8;
constexpr int connectionCount = coreConnections + abortConnections + portmapConnections;
constexpr uint64_t msNs = 1000000;
constexpr uint64_t linklessNs = 10000 * msNs;     // a core connection without a link, a portmapper connection: closed after
// Also the bound on Connection::in: readConnection asks for no more than what is left of it.
constexpr size_t readChunk = 16 * 1024;
constexpr size_t interruptOutLimit = 4096;        // service requests the client's interrupt server does not take: dropped
constexpr int queuedLimit = 64;                   // a link's messages waiting to run: its writes wait
// Bounds one round, so that a stream of datagrams cannot keep the thread from its connections;
// epoll is level-triggered here and reports what is left again.
constexpr int datagramsPerRound = 64;
constexpr uint32_t intrSrq = 30;                  // device_intr_srq

// the VXI-11 error codes
enum : long {
  errNone = 0, errNotAccessible = 3, errInvalidLink = 4, errParameter = 5, errNoChannel = 6, errNotSupported = 8,
  errResources = 9, errLocked = 11, errNoLock = 12, errTimeout = 15, errAddress = 21, errAbort = 23, errChannelThere = 29
};
constexpr long flagWaitLock = 1, flagEnd = 8, flagTermChar = 128;
// Bits that may be combined: a read that asks for 5 bytes and gets the last 5 of an answer reports
// 1 | 4 = 5.
constexpr long reasonCount = 1, reasonChar = 2, reasonEnd = 4;
constexpr uint8_t stbMessage = 1 << 4, stbMaster = 1 << 6;   // the status byte's message available and master summary

// epoll tags
constexpr uint64_t interruptTag = 1000, wakeTag = 2000, coreTag = 3000, abortTag = 3001, portmapTcpTag = 3002,
                   portmapUdpTag = 3003, portmapBroadcastTag = 3004;

enum class Channel { core, abort, portmap };
// The kind picks the branch attempt takes and tells pass which of the two deadlines can wake the
// thread.
enum class Waiting { none, read, write, lock, generic, statusByte, createLink };

// Holds copies of the arguments, since the call is tried again long after its record and decoded
// parameters are gone. The first five fields are filled by position in createLink and core, so
// their order matters.
struct Pending {                       // the call a core connection waits on
  Waiting     kind = Waiting::none;
  uint32_t    xid = 0;
  uint32_t    procedure = 0;
  int         link = -1;               // slot
  uint32_t    client = 0;              // the link's client id
  // 0 means no deadline and never expires; deadlineOf turns a timeout of 0 into the present time
  // instead, which has expired at the first try.
  uint64_t    ioDeadline = 0;          // CLOCK_MONOTONIC ns
  uint64_t    lockDeadline = 0;
  long        flags = 0;
  uint32_t    requestSize = 0;
  char        termChar = 0;
  std::string data;                    // a write's bytes
  // -1 until the answer comes, because 0 is a valid status byte.
  int         statusByte = -1;         // the editor's flow's answer
};

// Filled by position in interruptChannel. The connect is non-blocking, so requests may gather in
// out before connected turns true at the first EPOLLOUT.
struct Interrupt {                     // the client's interrupt server, which service requests go to
  int         fd = -1;
  bool        connected = false;
  std::string out;
  uint32_t    program = 0, version = 0, xid = 0;
};

// A place is free while fd is negative. Its index in the table serves as its epoll tag and as
// Link::connection, so a connection in use must not be moved to another place.
struct Connection {
  int          fd = -1;
  Channel      channel = Channel::core;
  sockaddr_in  peer{};
  RecordReader reader;
  // Calls a client sends ahead stay here while an earlier one waits; takeRecords goes on with them
  // once that one is answered.
  std::string  in;                     // bytes read, not yet taken into a record
  std::string  out;                    // replies not yet taken by the socket
  // 0 also means that the socket is not in the epoll set at all, which watch and closeConnection
  // rely on.
  uint32_t     watching = 0;           // the epoll events asked for
  // The start of the time without a link: set when accepted, and set anew by endLink.
  uint64_t     opened = 0;
  Pending      pending;
  Interrupt    interrupt;
};

// Indexed by the client id's slot. A link goes from free to live to ended, and back to free only
// when the editor's flow sends an empty line for it; until then the slot is not given out, so late
// answers cannot reach a new link.
struct Link {
  bool                    live = false;         // created and not destroyed
  bool                    ended = false;        // destroyed; the editor's flow is not done with it yet
  // Doubles as the link id the client gets in create_link's reply.
  uint32_t                client = 0;
  int                     connection = -1;
  std::string             partial;              // a message being written (no END yet)
  bool                    discarding = false;   // past the message limit: up to its end
  std::deque<std::string> answers;              // unread, one per message
  size_t                  frontTaken = 0;       // of answers.front()
  // The bytes in answers less frontTaken: deliverAnswers adds, readAnswer takes off, and a clear
  // or the link's end sets it to 0. It decides the message available bit and the limit on unread
  // answers.
  size_t                  unread = 0;
  // While above 0, answers that arrive belong to messages from before the clear and are dropped.
  int                     clears = 0;           // device clears the editor's flow has not carried out yet
  bool                    serviceRequests = false;
  std::string             handle;               // device_enable_srq's, sent back with each request
  uint64_t                heard = 0;            // its last call (CLOCK_MONOTONIC, ns)
};

struct Listeners {
  int         core = -1, abort = -1, portmapTcp = -1, portmapUdp = -1;
  int         portmapBroadcast = -1;   // the host's subnet broadcast address, port 111: discovery's CALLIT
  uint16_t    corePort = 0, abortPort = 0;
  bool        registered = false;    // with the system's rpcbind
  sockaddr_in host{};
};

Listeners listening;
// From here to outgoing, the state belongs to the network thread while it runs; stopVxi11Server
// touches it only after joining the thread, so it needs no mutex.
Connection connections[connectionCount];
Link links[remoteClientSlots];
uint32_t lockHolder = 0;               // the link holding the lock (its client id), 0: none
// Events gather here in the order they happen and are handed over once per round, at the end of
// serve's loop.
std::vector<RemoteEvent> outgoing;
int epollFd = -1, wakeFd = -1;
pthread_t thread{};
bool threadRunning = false;
std::atomic<bool> stopping{false};
uint64_t idleLimitNs = 0;              // ZOTREL_SCPI_IDLE: a link without a call for so long is ended; 0: never

// The monotonic clock keeps deadlines in place when the system's time of day is set.
uint64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t after(uint64_t now, unsigned long ms) { return now + uint64_t(ms) * msNs; }

// Called from outside the network thread. The eventfd adds up its writes, so several wakes before
// the thread reads it become one round; a write that fails because the counter is full loses
// nothing, as the thread is due to wake anyway.
void wakeThread() {
  uint64_t one = 1;
  if (write(wakeFd, &one, sizeof one) < 0) {}
}

// Takes the position from the address, so c must be an element of connections and not a copy.
int indexOf(const Connection& c) { return int(&c - connections); }

// The gate for reading and for taking records: one call at a time, and nothing more while unsent
// replies reach the record limit. This keeps both buffers bounded for a client that sends but does
// not read.
bool mayRead(const Connection& c) { return c.pending.kind == Waiting::none && c.out.size() < rpcRecordLimit; }

// Brings the epoll set in line with the connection's state, and makes no system call when nothing
// changed. An idle connection asks for input, one with unsent replies for output too.
void watch(Connection& c) {
  uint32_t want = (mayRead(c) ? uint32_t(EPOLLIN | EPOLLRDHUP) : 0u) | (c.out.empty() ? 0u : uint32_t(EPOLLOUT));
  if (want == c.watching) return;
  epoll_event ev{};
  ev.events = want;
  ev.data.u64 = uint64_t(indexOf(c));
  // Taken out of the set rather than left with an empty mask: epoll reports errors and hang-ups
  // even when not asked, and a level-triggered one would wake the thread without pause while the
  // call waits.
  if (want == 0) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
  else epoll_ctl(epollFd, c.watching ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
  c.watching = want;
}

void post(RemoteEventKind kind, const Link& l, std::string text = {}) { outgoing.push_back({kind, l.client, std::move(text)}); }

// The whole id is compared, not just its slot, so an id that differs from the one now holding the
// slot finds nothing.
Link* liveLink(uint32_t client) {
  Link& l = links[remoteSlot(client)];
  return l.live && l.client == client ? &l : nullptr;
}

// the link of lid on connection c, or none
Link* linkOf(const Connection& c, long lid) {
  // Failed create_link replies carry link id 0, and a negative one must not become a large
  // unsigned id.
  if (lid <= 0) return nullptr;
  Link* l = liveLink(uint32_t(lid));
  // A connection can use only the links it created. device_abort, which comes over another
  // connection, goes through liveLink instead.
  if (!l || l->connection != indexOf(c)) return nullptr;
  // A core call that names its link here restarts that link's idle time.
  l->heard = nowNs();
  return l;
}

// The holder is never locked out by its own lock.
bool lockedAgainst(const Link& l) { return lockHolder != 0 && lockHolder != l.client; }

// The lock is kept in two places, here and on the remote control side; changing it only through
// this function keeps them equal.
void setLock(uint32_t client) {
  lockHolder = client;
  setRemoteLockHolder(client);
}

// Encodes at once, so result may point into the caller's locals. The bytes only join the queue;
// flush sends them.
void reply(Connection& c, uint32_t xid, xdrproc_t proc, void* result) {
  c.out += acceptedReply(xid, rpcSuccess, encodeXdr(proc, result));
}

void replyError(Connection& c, uint32_t xid, long error) {
  Device_Error e{error};
  reply(c, xid, xdrproc_t(xdr_Device_Error), &e);
}

// a call that failed: its procedure's own results, with nothing but the error
void replyFailure(Connection& c, uint32_t xid, uint32_t procedure, long error) {
  // The client decodes the result type of the procedure it called, so a bare error code in place
  // of a longer result would not decode. The default covers the procedures whose result is
  // Device_Error alone.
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
  // A second call does nothing, so the slot is ended and the closed event posted once per link. A
  // call still waiting on the link is left pending: attempt then finds no live link and answers it
  // with errInvalidLink.
  if (!l.live) return;
  if (lockHolder == l.client) setLock(0);
  connections[l.connection].opened = nowNs();   // a connection without a link may stay so long from now
  l.live = false;
  l.ended = true;
  l.partial.clear();
  l.answers.clear();
  l.unread = 0;
  endRemoteSlot(remoteSlot(l.client));
  // Posted last, so it follows the link's earlier messages in outgoing; the editor's flow answers
  // it with an empty line, which frees the slot in deliverAnswers.
  post(RemoteEventKind::closed, l);
}

void closeInterrupt(Connection& c) {
  if (c.interrupt.fd >= 0) {
    epoll_ctl(epollFd, EPOLL_CTL_DEL, c.interrupt.fd, nullptr);
    close(c.interrupt.fd);
  }
  // Drops the requests not yet sent, and the call numbers start over with the next channel.
  c.interrupt = Interrupt{};
}

// May be called on a place already free. Callers that go on using c afterwards must look at c.fd,
// since the place is emptied under them.
void closeConnection(Connection& c) {
  if (c.fd < 0) return;
  // Before the reset: endLink writes to this connection's entry, and the links are found by its
  // index.
  for (Link& l : links)
    if (l.live && l.connection == indexOf(c)) endLink(l);
  closeInterrupt(c);
  if (c.watching) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
  close(c.fd);
  c = Connection{};
}

// ---- messages in and answers out

// a write's bytes: a message ends at LF (a CR before it dropped) and where END is set
void takeWrite(Link& l, const std::string& data, bool end) {
  // The loop runs one step past the last byte to take the tail. "*IDN?\r\n" with END set: at index
  // 6 the LF ends the message, the CR is dropped and "*IDN?" is posted; at index 7 the tail is
  // empty and no line end, so END posts no second message.
  size_t start = 0;
  for (size_t i = 0; i <= data.size(); ++i) {
    bool lineEnd = i < data.size() && data[i] == '\n';
    bool last = i == data.size();
    if (!lineEnd && !last) continue;
    if (!l.discarding) {
      // One byte over the limit is let through, as it may be the CR that is dropped at the end of
      // the line; the length is checked again after that.
      if (l.partial.size() + (i - start) > remoteMessageLimit + 1) {
        l.discarding = true;
        l.partial.clear();
        // Posted once per message: discarding then skips the rest, over later writes too, until an
        // LF or END.
        post(RemoteEventKind::overlong, l);
      } else {
        l.partial.append(data, start, i - start);
      }
    }
    if (lineEnd || (last && end)) {
      if (!l.discarding) {
        if (!l.partial.empty() && l.partial.back() == '\r') l.partial.pop_back();
        // A blank line ended by LF is posted as an empty message, while END with nothing before it
        // posts none.
        if (l.partial.size() > remoteMessageLimit) post(RemoteEventKind::overlong, l);
        else if (!l.partial.empty() || lineEnd) post(RemoteEventKind::message, l, std::move(l.partial));
      }
      // Needed after the move above as well, which leaves the string's content unspecified.
      l.partial.clear();
      l.discarding = false;
    }
    start = i + 1;
  }
}

// what a read gets of the oldest answer: up to the size asked, to the termination character
// when one is set, END with the answer's last byte
void readAnswer(Link& l, const Pending& p, Device_ReadResp& r, std::string& data) {
  // Needs an answer in the queue. With "1.25\n" waiting, a read of 3 gets "1.2" and reasonCount; a
  // read of 100 then gets "5\n" and reasonEnd, and the answer leaves the queue. A read cut short
  // by VXI11_DATA_LIMIT alone has reason 0, which tells the client to read on.
  std::string& a = l.answers.front();
  size_t n = std::min<size_t>(p.requestSize, a.size() - l.frontTaken);
  n = std::min<size_t>(n, VXI11_DATA_LIMIT);
  r.reason = 0;
  if (p.flags & flagTermChar) {
    // Searched from the first unread byte, and counted only when it lies within this read. The
    // character itself is sent: "1,2\n" with ',' gives "1," and reasonChar.
    size_t at = a.find(p.termChar, l.frontTaken);
    if (at != std::string::npos && at < l.frontTaken + n) {
      n = at + 1 - l.frontTaken;
      r.reason |= reasonChar;
    }
  }
  data.assign(a, l.frontTaken, n);
  l.frontTaken += n;
  l.unread -= n;
  if (n == p.requestSize) r.reason |= reasonCount;
  if (l.frontTaken == a.size()) {
    r.reason |= reasonEnd;
    // The reference a ends here, so its size is compared before.
    l.answers.pop_front();
    l.frontTaken = 0;
  }
}

// ---- calls that may wait: tried when made, again whenever something changed, and at their deadlines

bool expired(uint64_t deadline, uint64_t now) { return deadline != 0 && now >= deadline; }

// These go out as ordinary messages and events of the link, and so keep their order with what it
// wrote before.
void perform(Link& l, uint32_t procedure) {
  switch (procedure) {
    case device_trigger: post(RemoteEventKind::message, l, "*TRG"); break;
    case device_remote: post(RemoteEventKind::message, l, "SYSTem:REMote"); break;
    case device_local: post(RemoteEventKind::message, l, "SYSTem:LOCal"); break;
    case device_clear:
      // A clear drops what this side holds: the unfinished message and the unread answers. The
      // count raised below covers the answers still on their way, until the editor's flow reports
      // the clear done.
      l.partial.clear();
      l.discarding = false;
      l.answers.clear();
      l.frontTaken = 0;
      l.unread = 0;
      ++l.clears;
      post(RemoteEventKind::deviceClear, l);
      break;
  }
}

// true when the call is answered
bool attempt(Connection& c, uint64_t now) {
  // Each branch either returns false and leaves the call pending for pass to try again, or queues
  // one reply and falls through to the reset at the end.
  Pending& p = c.pending;
  Link* l = p.kind == Waiting::none ? nullptr : liveLink(p.client);
  if (p.kind == Waiting::none) return true;
  if (!l) {
    // The link ended while its call waited, for instance by the idle limit or by too many unread
    // answers.
    replyFailure(c, p.xid, p.procedure, errInvalidLink);
  } else if (p.kind == Waiting::read) {
    // Looked at before the deadline, so an answer that is there is given even when the time has
    // passed; a read with timeout 0 thus works as a poll.
    if (!l->answers.empty()) {
      Device_ReadResp r{};
      std::string data;
      readAnswer(*l, p, r, data);
      r.data.data_len = u_int(data.size());
      r.data.data_val = data.data();
      reply(c, p.xid, xdrproc_t(xdr_Device_ReadResp), &r);
    } else if (expired(p.ioDeadline, now)) {
      replyFailure(c, p.xid, p.procedure, errTimeout);
    } else {
      return false;
    }
  } else if (p.kind == Waiting::write) {
    // Another link's lock holds up only a write for which remoteMessageChanges says yes. The part
    // written earlier is joined in front, since this data may be just the end of a message.
    if (lockedAgainst(*l) && remoteMessageChanges(l->partial + p.data)) {
      if (!(p.flags & flagWaitLock) || expired(p.lockDeadline, now)) replyFailure(c, p.xid, p.procedure, errLocked);
      else return false;
    } else if (remoteQueuedMessages(remoteSlot(l->client)) >= queuedLimit) {
      // Here the write waits for room in the queue and not for the lock, so the I/O deadline
      // counts and the wait-for-lock flag does not.
      if (!expired(p.ioDeadline, now)) return false;
      replyFailure(c, p.xid, p.procedure, errTimeout);
    } else {
      takeWrite(*l, p.data, p.flags & flagEnd);
      // Reports the whole write as taken, including bytes that were dropped as part of an overlong
      // message.
      Device_WriteResp r{errNone, u_long(p.data.size())};
      reply(c, p.xid, xdrproc_t(xdr_Device_WriteResp), &r);
    }
  } else if (p.kind == Waiting::lock || p.kind == Waiting::createLink) {
    // A create_link that asks for the lock has its link already; only its reply was held back
    // until the lock is free.
    if (!lockedAgainst(*l)) {
      setLock(l->client);
      if (p.kind == Waiting::lock) {
        replyError(c, p.xid, errNone);
      } else {
        Create_LinkResp r{errNone, long(l->client), listening.abortPort, VXI11_DATA_LIMIT};
        reply(c, p.xid, xdrproc_t(xdr_Create_LinkResp), &r);
      }
    } else if (!(p.flags & flagWaitLock) || expired(p.lockDeadline, now)) {
      if (p.kind == Waiting::createLink) {
        // Without the lock the creation fails as a whole: the link goes again, and the client gets
        // link id 0.
        endLink(*l);
        Create_LinkResp r{errLocked, 0, listening.abortPort, VXI11_DATA_LIMIT};
        reply(c, p.xid, xdrproc_t(xdr_Create_LinkResp), &r);
      } else {
        replyError(c, p.xid, errLocked);
      }
    } else {
      return false;
    }
  } else if (p.kind == Waiting::generic) {
    if (lockedAgainst(*l)) {
      // Without the wait flag the call is refused at once; with it, it waits until the lock
      // deadline.
      if (!(p.flags & flagWaitLock) || expired(p.lockDeadline, now)) replyError(c, p.xid, errLocked);
      else return false;
    } else {
      perform(*l, p.procedure);
      replyError(c, p.xid, errNone);
    }
  } else if (p.kind == Waiting::statusByte) {
    // Put there by deliverAnswers; the pass that follows in the same round sends it. The branch
    // does not look at the lock, so another link's lock does not hold up a status byte.
    if (p.statusByte >= 0) {
      Device_ReadStbResp r{errNone, u_char(p.statusByte)};
      reply(c, p.xid, xdrproc_t(xdr_Device_ReadStbResp), &r);
    } else if (expired(p.ioDeadline, now)) {
      replyFailure(c, p.xid, p.procedure, errTimeout);
    } else {
      return false;
    }
  }
  // Clearing the kind opens mayRead again, so the connection can take its next call.
  p = Pending{};
  return true;
}

// ---- the core channel's procedures

template <class T>
bool decode(Connection& c, const std::string& record, const RpcCall& call, xdrproc_t proc, T& object) {
  // Zeroed first, because the XDR routines allocate a string or byte array only where they find a
  // null pointer. When decoding fails the garbage reply is already queued and the caller just
  // returns.
  object = T{};
  if (decodeXdr(record, call.argsOffset, proc, &object)) return true;
  c.out += acceptedReply(call.xid, rpcGarbageArgs);
  return false;
}

// At a time of 5 s, a timeout of 200 ms gives 5.2 s, and 0 gives 5 s itself: one try and no wait.
uint64_t deadlineOf(uint64_t now, unsigned long ms) { return ms == 0 ? now : after(now, ms); }

void createLink(Connection& c, const RpcCall& call, const std::string& record, uint64_t now) {
  Create_LinkParms p;
  if (!decode(c, record, call, xdrproc_t(xdr_Create_LinkParms), p)) return;
  Create_LinkResp r{errNone, 0, listening.abortPort, VXI11_DATA_LIMIT};
  uint32_t client = 0;
  // The name is checked before a slot is claimed, so a wrong device name uses none up.
  if (strcasecmp(p.device, "inst0") != 0) r.error = errNotAccessible;
  else if (!claimRemoteSlot(RemoteOwner::vxi11, client)) r.error = errResources;
  // Frees the device name; the lock request and its timeout are plain values in p and are still
  // read below.
  freeXdr(xdrproc_t(xdr_Create_LinkParms), &p);
  if (r.error != errNone) {
    reply(c, call.xid, xdrproc_t(xdr_Create_LinkResp), &r);
    return;
  }
  Link& l = links[remoteSlot(client)];
  l = Link{};
  l.live = true;
  l.client = client;
  l.connection = indexOf(c);
  l.heard = now;
  // Posted before anything else of the link, so the editor's flow hears of it before its first
  // message.
  post(RemoteEventKind::opened, l);
  if (p.lockDevice) {
    c.pending = Pending{Waiting::createLink, call.xid, call.procedure, remoteSlot(client), client};
    // create_link carries no flags, only a timeout, so the flag is set here and the deadline alone
    // ends the wait. With a timeout of 0 and the lock taken, the first attempt already fails.
    c.pending.flags = flagWaitLock;
    c.pending.lockDeadline = deadlineOf(now, p.lock_timeout);
    attempt(c, now);
    return;
  }
  r.lid = long(client);
  reply(c, call.xid, xdrproc_t(xdr_Create_LinkResp), &r);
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
    // EINPROGRESS counts as success: the client is told the channel exists before the connection
    // stands. A connect that fails later shows up as an event in interruptEvent, which closes the
    // channel.
    if (fd < 0 || (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      if (fd >= 0) close(fd);
      error = errNoChannel;
    } else {
      c.interrupt = Interrupt{fd, false, {}, uint32_t(f.progNum), uint32_t(f.progVers), 0};
      epoll_event ev{};
      // EPOLLOUT is asked for from the start, since it is what tells that the connect has
      // finished.
      ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
      ev.data.u64 = interruptTag + uint64_t(indexOf(c));
      epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    }
  }
  replyError(c, call.xid, error);
}

// Calls that may wait are stored as the connection's Pending and tried at once; if that fails they
// stay there for pass. Only decoded arguments with strings or byte arrays need freeXdr.
void core(Connection& c, const std::string& record, const RpcCall& call, uint64_t now) {
  switch (call.procedure) {
    case 0:
      c.out += acceptedReply(call.xid, rpcSuccess);
      return;
    case create_link:
      createLink(c, call, record, now);
      return;
    case device_write: {
      Device_WriteParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_WriteParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (!l) {
        replyFailure(c, call.xid, call.procedure, errInvalidLink);
      } else {
        c.pending = Pending{Waiting::write, call.xid, call.procedure, remoteSlot(l->client), l->client};
        c.pending.flags = p.flags;
        c.pending.ioDeadline = deadlineOf(now, p.io_timeout);
        c.pending.lockDeadline = deadlineOf(now, p.lock_timeout);
        // A write without data may decode to a null pointer, which assign must not get. The copy
        // lets the decoded parameters be freed below while the call still waits.
        c.pending.data.assign(p.data.data_val ? p.data.data_val : "", p.data.data_len);
        attempt(c, now);
      }
      freeXdr(xdrproc_t(xdr_Device_WriteParms), &p);
      return;
    }
    case device_read: {
      Device_ReadParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_ReadParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (!l) {
        replyFailure(c, call.xid, call.procedure, errInvalidLink);
        return;
      }
      c.pending = Pending{Waiting::read, call.xid, call.procedure, remoteSlot(l->client), l->client};
      c.pending.flags = p.flags;
      c.pending.requestSize = uint32_t(p.requestSize);
      c.pending.termChar = p.termChar;
      c.pending.ioDeadline = deadlineOf(now, p.io_timeout);
      attempt(c, now);
      return;
    }
    case device_readstb:
    case device_trigger:
    case device_clear:
    case device_remote:
    case device_local: {
      Device_GenericParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_GenericParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (!l) {
        replyFailure(c, call.xid, call.procedure, errInvalidLink);
        return;
      }
      bool stb = call.procedure == device_readstb;
      c.pending = Pending{stb ? Waiting::statusByte : Waiting::generic, call.xid, call.procedure, remoteSlot(l->client),
                          l->client};
      c.pending.flags = p.flags;
      c.pending.ioDeadline = deadlineOf(now, p.io_timeout);
      c.pending.lockDeadline = deadlineOf(now, p.lock_timeout);
      // Asked for once, here and not in attempt, which may run many times for the same call.
      if (stb) post(RemoteEventKind::statusByte, *l);
      attempt(c, now);
      return;
    }
    case device_lock: {
      Device_LockParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_LockParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (!l) {
        replyError(c, call.xid, errInvalidLink);
        return;
      }
      c.pending = Pending{Waiting::lock, call.xid, call.procedure, remoteSlot(l->client), l->client};
      c.pending.flags = p.flags;
      c.pending.lockDeadline = deadlineOf(now, p.lock_timeout);
      attempt(c, now);
      return;
    }
    case device_unlock:
    case destroy_link: {
      Device_Link lid;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_Link), lid)) return;
      Link* l = linkOf(c, lid);
      // Destroying a link also gives up its lock, through endLink; unlocking is refused to a link
      // that does not hold it.
      long error = errNone;
      if (!l) error = errInvalidLink;
      else if (call.procedure == destroy_link) endLink(*l);
      else if (lockHolder != l->client) error = errNoLock;
      else setLock(0);
      replyError(c, call.xid, error);
      return;
    }
    case device_enable_srq: {
      Device_EnableSrqParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_EnableSrqParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (l) {
        l->serviceRequests = p.enable;
        // Copied, since the decoded handle is freed below; serviceRequest sends it back unchanged.
        l->handle.assign(p.handle.handle_val ? p.handle.handle_val : "", p.handle.handle_len);
        post(RemoteEventKind::serviceRequests, *l, p.enable ? "1" : "");
      }
      freeXdr(xdrproc_t(xdr_Device_EnableSrqParms), &p);
      replyError(c, call.xid, l ? errNone : errInvalidLink);
      return;
    }
    case device_docmd: {
      Device_DocmdParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_DocmdParms), p)) return;
      // The arguments are decoded only so that garbage gets the garbage reply; a well-formed call
      // is refused without a look at its link.
      freeXdr(xdrproc_t(xdr_Device_DocmdParms), &p);
      Device_DocmdResp r{errNotSupported, {0, nullptr}};
      reply(c, call.xid, xdrproc_t(xdr_Device_DocmdResp), &r);
      return;
    }
    case create_intr_chan:
      interruptChannel(c, call, record);
      return;
    case destroy_intr_chan: {
      // Noted before closing, which resets the descriptor.
      bool there = c.interrupt.fd >= 0;
      closeInterrupt(c);
      replyError(c, call.xid, there ? errNone : errNoChannel);
      return;
    }
    default:
      c.out += acceptedReply(call.xid, rpcProcUnavail);
  }
}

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
  // The abort channel is a connection of its own, so the link is looked up without linkOf's check
  // of the owner.
  Link* l = lid > 0 ? liveLink(uint32_t(lid)) : nullptr;
  if (l) {
    Connection& owner = connections[l->connection];
    // One core connection can carry several links, and its waiting call may belong to another of
    // them; that one is left alone.
    if (owner.pending.kind != Waiting::none && owner.pending.client == l->client) {
      // The reply reports that the creation failed, so the link made for it must not stay behind
      // with its slot.
      if (owner.pending.kind == Waiting::createLink) endLink(*l);
      replyFailure(owner, owner.pending.xid, owner.pending.procedure, errAbort);
      // Lets the core connection take calls again; pass sends the reply queued above in this same
      // round.
      owner.pending = Pending{};
    }
  }
  // A live link gives success even when nothing was waiting.
  replyError(c, call.xid, l ? errNone : errInvalidLink);
}

// one whole record; false: the connection goes (not a call at all)
bool handleRecord(Connection& c, const std::string& record, uint64_t now) {
  if (c.channel == Channel::portmap) {
    std::string answer = answerPortmap(record, listening.corePort);
    if (answer.empty()) return false;
    c.out += answer;
    return true;
  }
  RpcCall call;
  switch (decodeCall(record, call)) {
    case CallCheck::notCall: return false;
    case CallCheck::rpcMismatch: c.out += deniedVersionReply(call.xid); return true;
    case CallCheck::call: break;
  }
  // Each channel serves one program: a core call sent to the abort port gets program unavailable,
  // as does the reverse.
  uint32_t program = c.channel == Channel::core ? DEVICE_CORE : DEVICE_ASYNC;
  if (call.program != program) c.out += acceptedReply(call.xid, rpcProgUnavail);
  else if (call.version != 1) c.out += mismatchReply(call.xid, rpcProgMismatch, 1, 1);
  else if (c.channel == Channel::core) core(c, record, call, now);
  else abortCall(c, record, call);
  return true;
}

// ---- sockets

void flush(Connection& c) {
  // May close the connection, so callers check c.fd afterwards. MSG_NOSIGNAL turns a write to a
  // closed peer into an error instead of a SIGPIPE for the process. What a full socket does not
  // take stays in out, and watch then asks for EPOLLOUT.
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
  // Counts the bytes taken, which are erased in one go at the end. The loop asks mayRead before
  // each record, so a call that has to wait leaves the later ones in c.in.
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
    // Readies the reader for the next record after the move.
    c.reader.record.clear();
    if (!handleRecord(c, record, now)) {
      closeConnection(c);
      return;
    }
  }
  if (c.fd >= 0) c.in.erase(0, used);
}

void readConnection(Connection& c, uint64_t now) {
  // The size check also keeps recv from being called with no room: it would return 0, which below
  // means that the client has closed.
  if (!mayRead(c) || c.in.size() >= readChunk) return;
  char buffer[readChunk];
  // With 6000 bytes still held, at most 16384 - 6000 = 10384 are read, so c.in never passes
  // readChunk.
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
  // Takes connections until accept4 fails, with a non-blocking listener usually because none is
  // left.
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
      // Abort and portmapper connections never own a link, so at their limit the oldest one always
      // yields. On the core channel a connection with a live link is kept, and a newcomer is
      // refused when all of them have one.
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
    // Replies are small and the client waits for each, so they should not be held back to be
    // joined with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    watch(*place);
  }
}

// the portmapper over UDP: a datagram is one call, its reply one datagram, sent from the host's
// own address (a broadcast is answered from there too)
void answerDatagrams(int fd) {
  char buffer[9000];
  for (int k = 0; k < datagramsPerRound; ++k) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;
    if (!peerAllowed(reinterpret_cast<const sockaddr*>(&from))) continue;   // outside ZOTREL_ALLOW: not answered, not even a discovery
    std::string answer = answerPortmap(std::string(buffer, size_t(n)), listening.corePort);
    // Over TCP a reply starts with a 4-byte record mark; a datagram has none, so it is skipped. An
    // empty answer sends nothing.
    if (answer.size() > 4)
      sendto(listening.portmapUdp, answer.data() + 4, answer.size() - 4, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), length);
  }
}

// Also called with no events by serviceRequest, to send at once what it has queued.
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
  // EPOLLOUT is wanted until the connect is done and while requests are unsent. Afterwards it must
  // go, as a writable socket would wake the thread again and again.
  ev.events = EPOLLIN | EPOLLRDHUP | (i.connected && i.out.empty() ? 0u : uint32_t(EPOLLOUT));
  ev.data.u64 = interruptTag + uint64_t(indexOf(c));
  epoll_ctl(epollFd, EPOLL_CTL_MOD, i.fd, &ev);
}

void serviceRequest(Link& l) {
  if (!l.live || !l.serviceRequests) return;
  Connection& c = connections[l.connection];
  Interrupt& i = c.interrupt;
  // Tested before the request is added, so out may pass the limit by one request and no more.
  if (i.fd < 0 || i.out.size() > interruptOutLimit) return;
  Device_SrqParms p{{u_int(l.handle.size()), l.handle.data()}};
  i.out += callRecord(++i.xid, i.program, i.version, intrSrq, encodeXdr(xdrproc_t(xdr_Device_SrqParms), &p));
  // Before the connect is done this sends nothing; the request then goes out at the first
  // EPOLLOUT.
  interruptEvent(c, 0);
}

void deliverAnswers(uint64_t now) {
  std::vector<RemoteAnswer> answers;
  if (!takeRemoteAnswers(answers, RemoteOwner::vxi11)) return;
  for (RemoteAnswer& a : answers) {
    Link& l = links[remoteSlot(a.client)];
    // The slot has another holder by now, so the answer is dropped.
    if (l.client != a.client) continue;
    switch (a.kind) {
      case RemoteAnswerKind::line:
        if (a.text.empty()) {   // the editor's flow is done with a destroyed link
          if (l.ended) {
            // Emptied before the slot is given back, so that the entry is clean when it is claimed
            // again.
            l = Link{};
            freeRemoteSlot(remoteSlot(a.client));
          }
          break;
        }
        // Nobody will read answers for an ended link, and those that arrive during a clear are
        // from before it.
        if (!l.live || l.clears > 0) break;
        l.unread += a.text.size();
        l.answers.push_back(std::move(a.text));
        if (l.unread > remoteAnswerLimit) endLink(l);   // it does not read what it asked for
        break;
      case RemoteAnswerKind::statusByte:
        if (l.live && !a.text.empty()) {
          Pending& p = connections[l.connection].pending;
          // The call may have timed out or been aborted since it asked; then the byte is dropped.
          if (p.kind == Waiting::statusByte && p.client == l.client) {
            // the answers its messages gave before are here by now: whether one waits unread is
            // this side's to say, and the master summary with it
            uint8_t b = uint8_t(a.text[0]) & ~uint8_t(stbMessage | stbMaster), enable = a.text.size() > 1 ? uint8_t(a.text[1]) : 0;
            if (l.unread > 0) b |= stbMessage;
            // The master summary is left out of its own computation. With only message available
            // set (16), an enable mask of 16 gives 16 + 64 = 80, and a mask of 32 leaves 16.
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
  // Collects the earliest time at which something falls due, for the next epoll_wait.
  uint64_t next = UINT64_MAX;
  for (Link& l : links) {   // idle: no call for the limit, and none waiting
    if (!l.live || idleLimitNs == 0) continue;
    const Pending& p = connections[l.connection].pending;
    // A link whose call is still waiting is not idle, however long the wait.
    if (p.kind != Waiting::none && p.client == l.client) continue;
    if (l.heard + idleLimitNs <= now) endLink(l);
    else next = std::min(next, l.heard + idleLimitNs);
  }
  for (Connection& c : connections) {
    if (c.fd < 0) continue;
    // An answered call lets the records behind it be taken, and one of those may wait in turn, so
    // the deadlines are read from c.pending only after this.
    if (c.pending.kind != Waiting::none && attempt(c, now)) takeRecords(c, now);
    if (c.fd < 0) continue;
    Waiting kind = c.pending.kind;   // a deadline already past is one this call does not wait on
    if ((kind == Waiting::read || kind == Waiting::statusByte || kind == Waiting::write) && c.pending.ioDeadline > now)
      next = std::min(next, c.pending.ioDeadline);
    // A write counts in both tests, as either the lock or a full queue may hold it. If its I/O
    // deadline is past while it waits for the lock, counting that one would make the wait 0 and
    // the thread spin.
    if ((kind == Waiting::lock || kind == Waiting::createLink || kind == Waiting::generic || kind == Waiting::write) &&
        c.pending.lockDeadline > now)
      next = std::min(next, c.pending.lockDeadline);
    bool linked = false;
    for (const Link& l : links) linked |= l.live && l.connection == indexOf(c);
    // Abort connections are exempt, because they never have a link and must stay open beside the
    // core connection.
    if (c.channel != Channel::abort && !linked) {
      if (c.opened + linklessNs <= now) {
        closeConnection(c);
        continue;
      }
      next = std::min(next, c.opened + linklessNs);
    }
    flush(c);
    if (c.fd >= 0) {
      // Sending may have brought the unsent replies below the limit, so records held back for that
      // are taken now and their replies sent too.
      takeRecords(c, now);
      flush(c);
    }
    // Last, since the events to ask for depend on the pending call and the unsent replies left by
    // the steps above.
    if (c.fd >= 0) watch(c);
  }
  if (next == UINT64_MAX) return -1;
  // Rounded up, so the thread does not wake just before the deadline and find nothing due: 1.2 ms
  // becomes 2. The cap of 60000 keeps the value within an int; a longer wait is simply worked out
  // again.
  return next <= now ? 0 : int(std::min<uint64_t>((next - now + msNs - 1) / msNs, 60000));
}

// Each round goes through the sockets first, then the answers of the editor's flow, then the
// waiting calls, and hands the gathered events over last.
void* serve(void*) {
  pthread_setname_np(pthread_self(), "zotrel-vxi11");
  epoll_event events[32];
  int wait = -1;
  while (!stopping.load()) {
    // An interrupted wait returns -1: the loop over the events is skipped and the rest of the
    // round does no harm.
    int n = epoll_wait(epollFd, events, 32, wait);
    uint64_t now = nowNs();
    for (int k = 0; k < n; ++k) {
      uint64_t tag = events[k].data.u64;
      uint32_t got = events[k].events;
      if (tag == wakeTag) {
        uint64_t count;
        // Sets the eventfd's counter back to 0; otherwise it would stay readable and wake every
        // wait.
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
      } else if (tag >= interruptTag) {
        // Tested after the other tags because those are larger than interruptTag too. Tag 1005 is
        // the interrupt channel of connection 5.
        interruptEvent(connections[tag - interruptTag], got);
      } else {
        Connection& c = connections[tag];
        // An earlier event of the same batch may have closed this connection.
        if (c.fd < 0) continue;
        if (got & EPOLLOUT) flush(c);
        // Hang-ups and errors go through the read as well, where recv reports them and the
        // connection is closed.
        if (c.fd >= 0 && (got & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) readConnection(c, now);
      }
    }
    // Before pass, so that a read waiting for one of these answers gets it in the same round.
    deliverAnswers(now);
    wait = pass(now);
    // After pass, which posts events of its own, such as those of writes that could go on or links
    // that ended.
    postRemoteEvents(outgoing);
    setRemoteClientCount(remoteSlotsConnected());
  }
  return nullptr;
}

// Gives a non-blocking socket bound to at, listening if it is a stream, or -1 with the system's
// reason in why.
int listenOn(const sockaddr_in& at, int type, std::string& why) {
  int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return why = std::strerror(errno), -1;
  int one = 1;
  // Set before bind, so that a restarted instrument can take its port again while old connections
  // linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0)) {
    why = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// The port actually bound, which the system chose where port 0 was asked for.
uint16_t portOf(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

void closeListeners() {
  for (int* fd : {&listening.core, &listening.abort, &listening.portmapTcp, &listening.portmapUdp, &listening.portmapBroadcast})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  // Only a mapping made here is withdrawn; otherwise this would remove one that belongs to another
  // instrument.
  if (listening.registered) pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  listening = Listeners{};
}

// the broadcast address of the interface that holds host, or none (loopback, any address, an
// interface without broadcast)
bool broadcastOf(const sockaddr_in& host, sockaddr_in& broadcast) {
  if (host.sin_addr.s_addr == htonl(INADDR_ANY)) return false;   // bound to every address: broadcasts come in already
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) continue;
    if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != host.sin_addr.s_addr) continue;
    std::memcpy(&broadcast, i->ifa_broadaddr, sizeof broadcast);
    // An interface whose broadcast address equals its own address needs no second socket.
    found = broadcast.sin_addr.s_addr != host.sin_addr.s_addr;
  }
  freeifaddrs(list);
  return found;
}

// 0: registered with the system's rpcbind; 1 with why empty: no rpcbind runs; 1 with why: one
// runs and maps the core program to an instrument that answers (a mapping left by one gone is
// replaced)
int registerCore(const ScpiEndpoint& e, std::string& why) {
  why.clear();
  if (pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, listening.corePort)) return listening.registered = true, 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(portmapPort);
  u_short other = pmap_getport(&local, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP);
  if (other == 0) return 1;
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  local.sin_port = htons(other);
  // Connecting tells whether the mapped instrument still lives. The probe is closed at once and
  // sends nothing.
  bool answers = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  if (probe >= 0) close(probe);
  if (answers)
    return why = e.text + ": the system's rpcbind maps VXI-11 to another instrument (port " + std::to_string(other) + ")", 1;
  // Nothing answers on the mapped port, so the old mapping is removed first: rpcbind does not
  // replace an existing one through pmap_set.
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  if (pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, listening.corePort)) return listening.registered = true, 0;
  return why = e.text + ": the system's rpcbind takes no registration", 1;
}

}  // namespace

// Returns 0 with the listeners open, or 1 with the reason in why and the listeners closed again.
// It starts no thread; startVxi11Server does that with what is open here.
int openVxi11Endpoint(const ScpiEndpoint& e, std::string& why) {
  closeListeners();
  std::memcpy(&listening.host, &e.address, sizeof listening.host);
  sockaddr_in at = listening.host;
  std::string reason;
  listening.core = listenOn(at, SOCK_STREAM, reason);
  if (listening.core < 0) return why = e.text + ": the core channel: " + reason, 1;
  // The system picks the abort port, and clients learn it from create_link's reply.
  at.sin_port = 0;
  listening.abort = listenOn(at, SOCK_STREAM, reason);
  if (listening.abort < 0) {
    closeListeners();
    return why = e.text + ": the abort channel: " + reason, 1;
  }
  listening.corePort = portOf(listening.core);
  listening.abortPort = portOf(listening.abort);
  // the system's portmapper first; without one, ours on port 111 of the host
  if (registerCore(e, why) == 0) return 0;
  // A reason means that an rpcbind runs, so it holds port 111 and a portmapper of our own is not
  // tried.
  if (!why.empty()) {
    closeListeners();
    return 1;
  }
  at.sin_port = htons(portmapPort);
  listening.portmapTcp = listenOn(at, SOCK_STREAM, reason);
  if (listening.portmapTcp >= 0) listening.portmapUdp = listenOn(at, SOCK_DGRAM, reason);
  // Covers both failures, as the UDP socket is tried only once the TCP one is bound; reason tells
  // of whichever failed.
  if (listening.portmapUdp < 0) {
    closeListeners();
    return why = e.text + ": no portmapper (rpcbind) runs and port 111 of its host cannot be bound for one of ours: " + reason, 1;
  }
  sockaddr_in broadcast{};
  // A socket bound to the host's own address does not receive datagrams sent to the broadcast
  // address, so discovery needs this extra one.
  if (broadcastOf(listening.host, broadcast)) {
    broadcast.sin_port = htons(portmapPort);
    listening.portmapBroadcast = listenOn(broadcast, SOCK_DGRAM, reason);
    if (listening.portmapBroadcast < 0) {
      closeListeners();
      return why = e.text + ": port 111 of its broadcast address cannot be bound (for discovery): " + reason, 1;
    }
  }
  return 0;
}

// Does nothing unless openVxi11Endpoint has opened the core channel, or when the thread already
// runs. An idleMs of 0 leaves links without an idle limit.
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
                         {listening.portmapBroadcast, portmapBroadcastTag}}) {
    // The portmapper's sockets are absent when the system's rpcbind holds the registration, and
    // the broadcast one often is.
    if (fd < 0) continue;
    ev.data.u64 = tag;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
  }
  setRemoteNetworkWake(wakeThread, RemoteOwner::vxi11);
  setRemoteVxi11(true);
  sigset_t quiet, old;   // the quit and break signals stay with the editor's flow
  sigemptyset(&quiet);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&quiet, s);
  // A new thread inherits the signal mask, so the signals are blocked just around its creation and
  // the caller's mask is restored after.
  pthread_sigmask(SIG_BLOCK, &quiet, &old);
  threadRunning = pthread_create(&thread, nullptr, serve, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The thread is joined before any of its state is touched. The rest also runs when no thread was
// started, and so closes listeners that were merely opened.
void stopVxi11Server() {
  if (threadRunning) {
    stopping.store(true);
    wakeThread();
    pthread_join(thread, nullptr);
    threadRunning = false;
  }
  // Withdrawn before wakeFd is closed below, so that no later wake is directed at a closed
  // descriptor.
  setRemoteNetworkWake(nullptr, RemoteOwner::vxi11);
  setRemoteVxi11(false);
  // Closed directly and not through closeConnection, which would post events that no round is left
  // to hand over.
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

// 0 when the core channel is not open.
uint16_t vxi11CorePort() { return listening.core >= 0 ? listening.corePort : 0; }
