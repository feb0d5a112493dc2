// The VXI-11 instrument's shared state: its connections, links and listeners, the epoll tags and
// error codes, and the procedures its files call across. Only the network thread touches it once
// the thread runs; the rest of the program uses vxi11Server.h alone.
//   vxi11State.cpp           the state, and what every part does with it: replies, the ends of links
//   vxi11Calls.cpp           the core channel's calls: a link's messages and answers, the calls that wait
//   vxi11AbortInterrupt.cpp  the abort channel, the interrupt channel and the service requests on it
//   vxi11Listeners.cpp       the channels bound, and rpcbind told or our own portmapper on port 111
//   vxi11Thread.cpp          the network thread: epoll, accepting, records read, the editor's flow's answers
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/control/remote.h"
#include "platform/hosts/remote/rpcRecord.h"
#include "platform/hosts/remote/vxi11Codec.h"

namespace vxi11 {

constexpr int coreConnections = 16, abortConnections = 8, portmapConnections = 8;
constexpr int connectionCount = coreConnections + abortConnections + portmapConnections;
constexpr uint64_t msNs = 1000000;
// a client asks for the answer of a message it ended at once: the thread waits that long for the
// read (or the answer) awake, not through a wake-up that costs more than the wait itself
constexpr uint64_t readAwaitNs = 150000;

// the VXI-11 error codes
enum : long {
  errNone = 0, errNotAccessible = 3, errInvalidLink = 4, errParameter = 5, errNoChannel = 6, errNotSupported = 8,
  errResources = 9, errLocked = 11, errNoLock = 12, errTimeout = 15, errAddress = 21, errAbort = 23, errChannelThere = 29
};

// epoll tags
constexpr uint64_t interruptTag = 1000, wakeTag = 2000, coreTag = 3000, abortTag = 3001, portmapTcpTag = 3002,
                   portmapUdpTag = 3003, portmapBroadcastTag = 3004,
                   coreUdpTag = 3005;

enum class Channel { core, abort, portmap };
enum class Waiting { none, read, write, lock, generic, statusByte, createLink };

struct Pending {                       // the call a core connection waits on
  Waiting     kind = Waiting::none;
  uint32_t    xid = 0;
  uint32_t    procedure = 0;
  int         link = -1;               // slot
  uint32_t    client = 0;              // the link's client id
  uint64_t    ioDeadline = 0;          // CLOCK_MONOTONIC ns
  uint64_t    lockDeadline = 0;
  long        flags = 0;
  uint32_t    requestSize = 0;
  char        termChar = 0;
  std::string data;                    // a write's bytes
  int         statusByte = -1;         // the editor's flow's answer
};

struct Interrupt {                     // the client's interrupt server, which service requests go to
  int         fd = -1;
  bool        connected = false;
  std::string out;
  uint32_t    program = 0, version = 0, xid = 0;
};

struct Connection {
  int          fd = -1;
  Channel      channel = Channel::core;
  sockaddr_in  peer{};
  RecordReader reader;
  std::string  in;                     // bytes read, not yet taken into a record
  std::string  out;                    // replies not yet taken by the socket
  uint32_t     watching = 0;           // the epoll events asked for
  uint64_t     opened = 0;
  Pending      pending;
  Interrupt    interrupt;
};

struct Link {
  bool                    live = false;         // created and not destroyed
  bool                    ended = false;        // destroyed; the editor's flow is not done with it yet
  uint32_t                client = 0;
  int                     connection = -1;
  std::string             partial;              // a message being written (no END yet)
  bool                    discarding = false;   // past the message limit: up to its end
  std::deque<std::string> answers;              // unread, one per message
  size_t                  frontTaken = 0;       // of answers.front()
  size_t                  unread = 0;
  int                     clears = 0;           // device clears the editor's flow has not carried out yet
  bool                    serviceRequests = false;
  std::string             handle;               // device_enable_srq's, sent back with each request
  uint64_t                heard = 0;            // its last call (CLOCK_MONOTONIC, ns)
};

struct Listeners {
  int         core = -1, abort = -1, portmapTcp = -1, portmapUdp = -1;
  int         portmapBroadcast = -1;   // the host's subnet broadcast address, port 111: discovery's CALLIT
  int         coreUdp = -1;            // registered with rpcbind: the core program's NULL over UDP
  uint16_t    corePort = 0, abortPort = 0;
  bool        registered = false;    // with the system's rpcbind
  sockaddr_in host{};
};

// ---- the state and what every part does with it (vxi11State.cpp)

extern Listeners                listening;
extern Connection               connections[connectionCount];
extern Link                     links[remoteClientSlots];
extern uint32_t                 lockHolder;   // the link holding the lock (its client id), 0: none
extern uint64_t                 readAwaitedUntil;  // a message just ended: its read is awaited without sleeping until then (ns)
extern std::vector<RemoteEvent> outgoing;     // for the editor's flow, posted after each round
extern int                      epollFd, wakeFd;

uint64_t nowNs();   // CLOCK_MONOTONIC, ns
uint64_t after(uint64_t now, unsigned long ms);
void     wakeThread();
int      indexOf(const Connection& c);
bool     mayRead(const Connection& c);   // no call waits and the replies are taken
void     watch(Connection& c);           // epoll asked for what c may do now
void     post(RemoteEventKind kind, const Link& l, std::string text = {});
Link*    liveLink(uint32_t client);
Link*    linkOf(const Connection& c, long lid);   // the link of lid on connection c, or none
bool     lockedAgainst(const Link& l);
void     setLock(uint32_t client);
void     reply(Connection& c, uint32_t xid, xdrproc_t proc, void* result);
void     replyError(Connection& c, uint32_t xid, long error);
void     replyFailure(Connection& c, uint32_t xid, uint32_t procedure, long error);   // the procedure's own results
void     endLink(Link& l);                                                           // its lock with it
void     closeInterrupt(Connection& c);
void     closeConnection(Connection& c);   // its links ended

// a call's arguments into object; false: garbage, and so answered
template <class T>
bool decode(Connection& c, const std::string& record, const RpcCall& call, xdrproc_t proc, T& object) {
  object = T{};
  if (decodeXdr(record, call.argsOffset, proc, &object)) return true;
  c.out += acceptedReply(call.xid, rpcGarbageArgs);
  return false;
}

// ---- the core channel (vxi11Calls.cpp)

bool attempt(Connection& c, uint64_t now);                                   // a waiting call tried; true: answered
bool handleRecord(Connection& c, const std::string& record, uint64_t now);   // one whole record; false: the connection goes

// ---- the abort and interrupt channels (vxi11AbortInterrupt.cpp)

void interruptChannel(Connection& c, const RpcCall& call, const std::string& record);   // create_intr_chan
void abortCall(Connection& c, const std::string& record, const RpcCall& call);          // the abort channel's calls
void interruptEvent(Connection& c, uint32_t events);                                    // the interrupt socket's events
void serviceRequest(Link& l);                                                           // device_intr_srq to the client

// ---- the listeners (vxi11Listeners.cpp)

void answerDatagrams(int fd);   // the portmapper over UDP
void closeListeners();          // and the system's rpcbind told

}  // namespace vxi11
