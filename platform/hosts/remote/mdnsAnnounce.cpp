// One Avahi client on Avahi's threaded poll; every callback runs on that thread (or inside
// avahi_client_new, before the thread starts), so the state below has one user at a time.
// The client is made with AVAHI_CLIENT_NO_FAIL: without a daemon it waits for one (CONNECTING);
// when the daemon goes away the client fails as disconnected and a new one is made, which
// registers again once the daemon is back. A name another host holds takes Avahi's
// alternative ("name #2") for every service of the group.
#include "platform/hosts/remote/mdnsAnnounce.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "platform/control/notice.h"
#include "platform/support/quietThread.h"

namespace {

struct Announced {          // under the instance name, Avahi's alternative after a collision
  std::string   suffix;     // " (port)" for a second service of one type on one interface
  std::string   type;
  AvahiIfIndex  interface;
  AvahiProtocol protocol;
  uint16_t      port;
  std::vector<std::string> txt;
};

AvahiThreadedPoll* avahiPoll = nullptr;   // its thread: zotrel-mdns
AvahiClient* client = nullptr;
AvahiEntryGroup* group = nullptr;
std::string instanceName;
std::vector<Announced> services;
bool lostDaemon = false;    // the daemon went away: said once, and once more when it is back

void say(const std::string& text) { postNotice("ZOTREL_MDNS: " + text); }

bool loopbackAddress(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
  const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&six) || (IN6_IS_ADDR_V4MAPPED(&six) && six.s6_addr[12] == 127);
}

bool anyAddress(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr == htonl(INADDR_ANY);
  return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
}

// the interface that holds the address a listener is bound to: announced there only, where
// its port answers (a wildcard address: every interface)
AvahiIfIndex interfaceOf(const sockaddr_storage& a) {
  if (anyAddress(a)) return AVAHI_IF_UNSPEC;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return AVAHI_IF_UNSPEC;
  AvahiIfIndex found = AVAHI_IF_UNSPEC;
  for (ifaddrs* i = list; i && found == AVAHI_IF_UNSPEC; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != a.ss_family) continue;
    bool same = a.ss_family == AF_INET
                    ? reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr ==
                          reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr
                    : std::memcmp(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr,
                                  &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, sizeof(in6_addr)) == 0;
    if (same) found = AvahiIfIndex(if_nametoindex(i->ifa_name));
  }
  freeifaddrs(list);
  return found ? found : AVAHI_IF_UNSPEC;
}

uint16_t portOf(const sockaddr_storage& a) {
  return ntohs(a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(a).sin_port
                                      : reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void*);

void takeAlternativeName() {
  char* next = avahi_alternative_service_name(instanceName.c_str());
  say("\"" + instanceName + "\" is in use on the network: announced as \"" + next + "\"");
  instanceName = next;
  avahi_free(next);
}

// every service into the group under the instance name: 0, or an Avahi error
int addServices() {
  for (const Announced& s : services) {
    AvahiStringList* txt = nullptr;
    for (const std::string& record : s.txt) txt = avahi_string_list_add(txt, record.c_str());
    std::string name = instanceName + s.suffix;
    int rc = avahi_entry_group_add_service_strlst(group, s.interface, s.protocol, AvahiPublishFlags(0), name.c_str(),
                                                  s.type.c_str(), nullptr, nullptr, s.port, txt);
    avahi_string_list_free(txt);
    if (rc < 0) return rc;
  }
  return 0;
}

// the group filled and committed; a name that another program on this host holds with the
// same daemon is refused at once (not probed): the alternative, as for one of the network's
void fillGroup(AvahiClient* c) {
  if (!group && !(group = avahi_entry_group_new(c, groupChanged, nullptr))) {
    say(std::string("Avahi refused the announcement: ") + avahi_strerror(avahi_client_errno(c)));
    return;
  }
  if (!avahi_entry_group_is_empty(group)) return;
  int rc = addServices();
  for (int tries = 0; rc == AVAHI_ERR_COLLISION && tries < 100; ++tries) {
    takeAlternativeName();
    avahi_entry_group_reset(group);
    rc = addServices();
  }
  if (rc >= 0) rc = avahi_entry_group_commit(group);
  if (rc < 0) say(std::string("Avahi refused the announcement: ") + avahi_strerror(rc));
}

void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void*) {
  group = g;
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      if (lostDaemon) say("the Avahi daemon answers: announced as \"" + instanceName + "\"");
      lostDaemon = false;
      break;
    case AVAHI_ENTRY_GROUP_COLLISION:
      takeAlternativeName();
      avahi_entry_group_reset(g);
      fillGroup(avahi_entry_group_get_client(g));
      break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      say(std::string("the announcement failed: ") + avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
      break;
    default:
      break;
  }
}

void clientChanged(AvahiClient* c, AvahiClientState state, void*);
void connectAgain();

constexpr int busRetrySeconds = 3;

void daemonMissing() {
  if (!lostDaemon) say("no Avahi daemon runs (avahi-daemon): the instrument is announced once one starts");
  lostDaemon = true;
}

void retryNow(AvahiTimeout* t, void*) {
  avahi_threaded_poll_get(avahiPoll)->timeout_free(t);
  connectAgain();
}

// the client made anew: a disconnected one never reconnects by itself. Without the system bus
// there is no client even to wait with: it is tried again every few seconds.
void connectAgain() {
  if (client) avahi_client_free(client);   // its group goes with it
  client = nullptr;
  group = nullptr;
  int error = 0;
  const AvahiPoll* api = avahi_threaded_poll_get(avahiPoll);
  client = avahi_client_new(api, AVAHI_CLIENT_NO_FAIL, clientChanged, nullptr, &error);
  if (client) return;
  daemonMissing();
  timeval at{};
  avahi_elapse_time(&at, busRetrySeconds * 1000, 0);
  api->timeout_new(api, &at, retryNow, nullptr);
}

void clientChanged(AvahiClient* c, AvahiClientState state, void*) {
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      fillGroup(c);
      break;
    case AVAHI_CLIENT_S_COLLISION:     // the host name is being changed: the services follow once it is
    case AVAHI_CLIENT_S_REGISTERING:
      if (group) avahi_entry_group_reset(group);
      break;
    case AVAHI_CLIENT_CONNECTING:
      daemonMissing();
      break;
    case AVAHI_CLIENT_FAILURE:
      if (avahi_client_errno(c) == AVAHI_ERR_DISCONNECTED) {
        if (!lostDaemon) say("the Avahi daemon went away: announced again once it is back");
        lostDaemon = true;
        if (c == client) {   // made anew once this callback is over: not freed inside D-Bus's dispatch, which holds its locks
          timeval now{};
          avahi_threaded_poll_get(avahiPoll)->timeout_new(avahi_threaded_poll_get(avahiPoll), &now, retryNow, nullptr);
        }
      } else {
        say(std::string("Avahi failed: ") + avahi_strerror(avahi_client_errno(c)) + "; not announced");
      }
      break;
    default:
      break;
  }
}

// the poll thread named, from the poll thread itself: its first timeout
void nameThread(AvahiTimeout* t, void*) {
  pthread_setname_np(pthread_self(), "zotrel-mdns");
  avahi_threaded_poll_get(avahiPoll)->timeout_free(t);
}

}  // namespace

void startMdns(const std::string& name, const std::vector<MdnsService>& wanted) {
  if (avahiPoll) return;
  instanceName = name;
  services.clear();
  for (const MdnsService& m : wanted) {
    if (loopbackAddress(m.address)) continue;   // nobody on the network reaches it
    Announced s{"", m.type, interfaceOf(m.address),
                m.address.ss_family == AF_INET ? AVAHI_PROTO_INET : AVAHI_PROTO_INET6, portOf(m.address), m.txt};
    for (const Announced& earlier : services)
      if (earlier.type == s.type && earlier.protocol == s.protocol &&
          (earlier.interface == s.interface || earlier.interface == AVAHI_IF_UNSPEC || s.interface == AVAHI_IF_UNSPEC))
        s.suffix = " (" + std::to_string(s.port) + ")";   // one name per type on an interface
    services.push_back(s);
  }
  if (services.empty()) return;
  if (!(avahiPoll = avahi_threaded_poll_new())) {
    say("no Avahi poll thread: not announced");
    return;
  }
  connectAgain();
  timeval now{};
  avahi_threaded_poll_get(avahiPoll)->timeout_new(avahi_threaded_poll_get(avahiPoll), &now, nameThread, nullptr);
  if (startQuietThread([] { return avahi_threaded_poll_start(avahiPoll); }) < 0) say("no Avahi poll thread: not announced");
}

void stopMdns() {
  if (!avahiPoll) return;
  avahi_threaded_poll_stop(avahiPoll);
  if (client) avahi_client_free(client);   // the group is withdrawn with it
  client = nullptr;
  group = nullptr;
  avahi_threaded_poll_free(avahiPoll);
  avahiPoll = nullptr;
}
