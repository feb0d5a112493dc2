// ZOTREL_MDNS: the instrument announced through the system's Avahi daemon (DNS-SD over mDNS).
// Avahi's client runs on a thread of its own: nothing of it ever holds up the editor's flow,
// the timer or the network thread. No daemon is no refusal: the announcement is made once one
// runs, and again whenever the daemon comes back.
#pragma once
#include <sys/socket.h>

#include <string>
#include <vector>

struct MdnsService {
  std::string              type;      // "_scpi-raw._tcp", "_lxi._tcp", ...
  sockaddr_storage         address;   // where it listens: its port; the address picks the interface and protocol
  std::vector<std::string> txt;       // "key=value" records
};

void startMdns(const std::string& name, const std::vector<MdnsService>& services);  // boot; says on stderr what stands in the way
void stopMdns();                                                                    // teardown: withdrawn, thread joined
