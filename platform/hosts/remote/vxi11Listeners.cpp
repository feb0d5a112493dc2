// The VXI-11 listeners: the core and abort channels bound, the core program registered with the
// system's rpcbind, or, where none runs, a portmapper of our own on port 111 of the host over TCP
// and UDP, and on its subnet's broadcast address for discovery.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <rpc/pmap_clnt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/hosts/remote/peerAllow.h"
#include "platform/hosts/remote/vxi11Server.h"
#include "platform/hosts/remote/vxi11State.h"

namespace vxi11 {

namespace {

constexpr int datagramsPerRound = 64;

int listenOn(const sockaddr_in& at, int type, std::string& why) {
  int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return why = std::strerror(errno), -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0)) {
    why = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t portOf(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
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
    found = broadcast.sin_addr.s_addr != host.sin_addr.s_addr;
  }
  freeifaddrs(list);
  return found;
}

// registered with the system's rpcbind over TCP: over UDP too, for the NULL procedure alone, since
// rpcbind (started with -r) forwards a broadcast CALLIT over UDP, and without it answers nothing
void registered() {
  listening.registered = true;
  sockaddr_in at{};   // every address: rpcbind forwards to the mapping's port on this machine, not to the host's address
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_ANY);
  std::string reason;
  listening.coreUdp = listenOn(at, SOCK_DGRAM, reason);
  if (listening.coreUdp >= 0 && !pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_UDP, portOf(listening.coreUdp))) {
    close(listening.coreUdp);
    listening.coreUdp = -1;
  }
}

// 0: registered with the system's rpcbind; 1 with why empty: no rpcbind runs; 1 with why: one
// runs and maps the core program to an instrument that answers (a mapping left by one gone is
// replaced)
int registerCore(const ScpiEndpoint& e, std::string& why) {
  why.clear();
  if (pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, listening.corePort)) return registered(), 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(portmapPort);
  u_short other = pmap_getport(&local, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP);
  if (other == 0) return 1;
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  local.sin_port = htons(other);
  bool answers = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  if (probe >= 0) close(probe);
  if (answers)
    return why = e.text + ": the system's rpcbind maps VXI-11 to another instrument (port " + std::to_string(other) + ")", 1;
  pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  if (pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, listening.corePort)) return registered(), 0;
  return why = e.text + ": the system's rpcbind takes no registration", 1;
}

}  // namespace

// the portmapper over UDP: a datagram is one call, its reply one datagram, sent from the host's
// own address (a broadcast is answered from there too); and the core program's NULL over UDP,
// which the system's rpcbind calls when it forwards a discovery's CALLIT
void answerDatagrams(int fd) {
  char buffer[9000];
  for (int k = 0; k < datagramsPerRound; ++k) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;
    if (!peerAllowed(reinterpret_cast<const sockaddr*>(&from))) continue;   // outside ZOTREL_ALLOW: not answered, not even a discovery
    bool core = fd == listening.coreUdp;
    std::string call(buffer, size_t(n));
    std::string answer = core ? answerCoreDatagram(call) : answerPortmap(call, listening.corePort);
    if (answer.size() > 4)
      sendto(core ? fd : listening.portmapUdp, answer.data() + 4, answer.size() - 4, MSG_DONTWAIT,
             reinterpret_cast<sockaddr*>(&from), length);
  }
}

void closeListeners() {
  for (int* fd : {&listening.core, &listening.abort, &listening.portmapTcp, &listening.portmapUdp, &listening.portmapBroadcast,
                  &listening.coreUdp})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  if (listening.registered) pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
  listening = Listeners{};
}

}  // namespace vxi11

using namespace vxi11;

int openVxi11Endpoint(const ScpiEndpoint& e, std::string& why) {
  closeListeners();
  std::memcpy(&listening.host, &e.address, sizeof listening.host);
  sockaddr_in at = listening.host;
  std::string reason;
  listening.core = listenOn(at, SOCK_STREAM, reason);
  if (listening.core < 0) return why = e.text + ": the core channel: " + reason, 1;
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
  if (!why.empty()) {
    closeListeners();
    return 1;
  }
  at.sin_port = htons(portmapPort);
  listening.portmapTcp = listenOn(at, SOCK_STREAM, reason);
  if (listening.portmapTcp >= 0) listening.portmapUdp = listenOn(at, SOCK_DGRAM, reason);
  if (listening.portmapUdp < 0) {
    closeListeners();
    return why = e.text + ": no portmapper (rpcbind) runs and port 111 of its host cannot be bound for one of ours: " + reason, 1;
  }
  sockaddr_in broadcast{};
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

uint16_t vxi11CorePort() { return listening.core >= 0 ? listening.corePort : 0; }
