// One UDP socket on the group's port: received messages are decoded and handed over; sends go
// out from it to the group. A run start's news is one atomic store and an eventfd write, so
// that the timer thread that tells it never waits.
#include "platform/hosts/remote/lanListener.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "platform/control/lanEvents.h"
#include "platform/control/timeline.h"
#include "platform/hosts/remote/peerAllow.h"
#include "platform/support/lanPacket.h"
#include "platform/support/quietThread.h"

namespace {
constexpr int repeats = 3;                 //each message sent three times: a datagram may be lost
constexpr uint64_t noNews = ~uint64_t(0);

LanSetting setting;
int sock = -1;                             //bound to the group's port: what comes
int sendSock = -1;                         //what goes: the group as its destination
std::atomic<int> wakeFd{-1};              //made once, kept to the end: the timer thread may write it at any tick
pthread_t thread{};
bool threadRunning = false;
std::atomic<bool> stopping{false};
std::atomic<uint64_t> newsAt{noNews};      //a run's start instant (CLOCK_MONOTONIC) to be announced
std::atomic<uint32_t> sequence{0};
std::mutex sending;                        //one message's repeats together

bool sendOne(const std::string& packet) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = setting.group;
  to.sin_port = htons(setting.port);
  ssize_t n = sendto(sendSock, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n == ssize_t(packet.size());
}

void* listen(void*) {
  pthread_setname_np(pthread_self(), "zotrel-lan");
  uint8_t buffer[1500];
  while (!stopping.load()) {
    pollfd fds[2] = {{sock, POLLIN, 0}, {wakeFd.load(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      ssize_t ignored = read(wakeFd.load(), &count, sizeof count);
      (void)ignored;
      uint64_t at = newsAt.exchange(noNews);
      std::string id = lanRunId();
      if (at != noNews && !id.empty()) sendLanEvent(id, timelineAtMonotonic(at));
    }
    if (fds[0].revents & POLLIN) {
      for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(sock, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) break;
        if (!peerAllowed(reinterpret_cast<sockaddr*>(&from))) continue;   //ZOTREL_ALLOW: counted refused, never seen
        LanEvent event;
        if (decodeLanEvent(buffer, size_t(n), event) == lanOk) lanEventArrived(event);
      }
    }
  }
  return nullptr;
}
}  // namespace

int parseLanSetting(const std::string& text, LanSetting& out, std::string& why) {
  LanSetting s;
  inet_pton(AF_INET, "224.0.23.159", &s.group);
  if (text == "on") {
    out = s;
    return 0;
  }
  size_t comma = text.find(',');
  std::string address = text.substr(0, comma);
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return why = "the form is on, or GROUP:PORT[,domain=N][,if=NAME]", 1;
  std::string group = address.substr(0, colon), port = address.substr(colon + 1);
  if (inet_pton(AF_INET, group.c_str(), &s.group) != 1 || (ntohl(s.group.s_addr) >> 28) != 0xE)
    return why = "the group must be an IPv4 multicast address (224.0.0.0 to 239.255.255.255)", 1;
  char* end = nullptr;
  long p = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
  if (port.empty() || *end != 0 || p < 1 || p > 65535) return why = "the port must be 1 to 65535", 1;
  s.port = uint16_t(p);
  while (comma != std::string::npos) {
    size_t next = text.find(',', comma + 1);
    std::string item = text.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    comma = next;
    if (item.rfind("domain=", 0) == 0) {
      std::string d = item.substr(7);
      long v = d.empty() ? -1 : std::strtol(d.c_str(), &end, 10);
      if (d.empty() || *end != 0 || v < 0 || v > 255) return why = "domain must be 0 to 255", 1;
      s.domain = uint8_t(v);
    } else if (item.rfind("if=", 0) == 0) {
      s.interface = item.substr(3);
      if (s.interface.empty() || s.interface.size() >= IFNAMSIZ) return why = "if= must name an interface", 1;
    } else {
      return why = "after GROUP:PORT come domain=N and if=NAME", 1;
    }
  }
  out = s;
  return 0;
}

int openLan(const LanSetting& s, std::string& message) {
  setting = s;
  auto fail = [&](const char* what) {
    message = std::string("ZOTREL_LAN: ") + what + ": " + std::strerror(errno);
    if (sock >= 0) close(sock);
    if (sendSock >= 0) close(sendSock);
    sock = sendSock = -1;
    return 1;
  };
  unsigned index = 0;
  if (!s.interface.empty() && (index = if_nametoindex(s.interface.c_str())) == 0) return fail("no such interface");
  sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return fail("cannot make a socket");
  int one = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);   //other LXI listeners on this host share the port
  setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(s.port);
  at.sin_addr = s.group;   //the group's datagrams only
  if (bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return fail("cannot bind the group's port");
  ip_mreqn join{};
  join.imr_multiaddr = s.group;
  join.imr_ifindex = int(index);
  if (setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) return fail("cannot join the group");
  sendSock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sendSock < 0) return fail("cannot make a socket");
  ip_mreqn out{};
  out.imr_ifindex = int(index);
  if (index != 0 && setsockopt(sendSock, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0)
    return fail("cannot send on the interface");
  unsigned char loop = 1, ttl = 1;   //another instrument on this host hears it too; no router passes it on
  setsockopt(sendSock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  setsockopt(sendSock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  return 0;
}

bool lanOpen() { return sock >= 0; }

void startLan() {
  if (sock < 0 || threadRunning) return;
  setLanDomain(setting.domain);
  if (wakeFd.load() < 0) wakeFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  stopping.store(false);
  threadRunning = startQuietThread([] { return pthread_create(&thread, nullptr, listen, nullptr) == 0; });
}

void stopLan() {
  if (threadRunning) {
    stopping.store(true);
    uint64_t one = 1;
    ssize_t ignored = write(wakeFd.load(), &one, sizeof one);
    (void)ignored;
    pthread_join(thread, nullptr);
    threadRunning = false;
  }
  if (sock >= 0) close(sock);
  if (sendSock >= 0) close(sendSock);
  sock = sendSock = -1;   //the wake stays: a tick may announce a run start at any moment
}

bool sendLanEvent(const std::string& id, uint64_t wallNs) {
  if (sendSock < 0) return false;
  LanEvent e;
  e.domain = setting.domain;
  e.id = id;
  setLanEventNs(e, wallNs);
  std::lock_guard<std::mutex> hold(sending);
  e.sequence = sequence.fetch_add(1);
  std::string packet = encodeLanEvent(e);
  bool sent = sendOne(packet);
  e.flags = lanFlagRetransmission;   //the repeats say so; the receiver knows them by domain and sequence
  packet = encodeLanEvent(e);
  for (int i = 1; i < repeats; ++i) sent = sendOne(packet) || sent;
  return sent;
}

void lanRunStartNews(uint64_t monotonicNs) {
  int wake = wakeFd.load(std::memory_order_relaxed);
  if (wake < 0 || !lanRunWanted()) return;
  newsAt.store(monotonicNs);
  uint64_t one = 1;
  ssize_t ignored = write(wake, &one, sizeof one);
  (void)ignored;
}
