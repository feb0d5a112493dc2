// ZOTREL_LAN: the LXI event group joined, its messages handed to the LAN events
// (platform/control/lanEvents.h) on a thread of its own (zotrel-lan), and events sent to it:
// LAN:SEND's from the editor's flow, LAN:RUN's at each run start from the same thread. With
// ZOTREL_ALLOW set, a message from a sender outside it is dropped and counted refused.
#pragma once
#include <cstdint>
#include <netinet/in.h>
#include <string>

struct LanSetting {
  in_addr     group{};          // 224.0.23.159 for "on"
  uint16_t    port = 5044;
  uint8_t     domain = 0;
  std::string interface;        // if=NAME: the interface the group is joined and sent on; "" the routing's choice
};

// "on", or GROUP:PORT[,domain=N][,if=NAME] with GROUP an IPv4 multicast address: 0, or 1 with why
int  parseLanSetting(const std::string& text, LanSetting& setting, std::string& why);
int  openLan(const LanSetting& setting, std::string& message);  // boot: the socket bound and the group joined, or 1
void startLan();                      // the thread; the LAN events are told the domain
void stopLan();                       // teardown: joined, the socket closed
bool lanOpen();
// sends the event id stamped with the timeline's instant wallNs (each message three times, one
// sequence); false when ZOTREL_LAN is not set or the socket refuses it
bool sendLanEvent(const std::string& id, uint64_t wallNs);
void lanRunStartNews(uint64_t monotonicNs);  // any flow: a run starts then; LAN:RUN's event is sent by the thread
