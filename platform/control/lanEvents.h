// LAN events as triggers: which event id starts an armed run of the source LAN, which one is
// sent at each run start (LAN:RUN), and what became of every message received. A message
// repeated (LXI sends each more than once, with the same domain and sequence) counts once; a
// message of another domain is ignored.
#pragma once
#include <cstdint>
#include <string>
#include "platform/support/lanPacket.h"

struct LanFigures {
  uint64_t seen;      // event messages received
  uint64_t used;      // of those, the ones that started a run
  uint64_t late;      // of those, the ones whose instant (timestamp + TRIGger:DELay) had passed: started at once
  uint64_t ignored;   // the rest: another domain, a repeat, another id, nothing armed for it
};

enum LanArrival { lanUsed = 0, lanUsedLate = 1, lanOtherDomain = 2, lanRepeat = 3, lanOtherId = 4, lanNotArmed = 5 };

void        setLanDomain(uint8_t domain);          // boot: ZOTREL_LAN's domain
uint8_t     lanDomain();
void        setLanTriggerId(const std::string& id); // TRIGger:LAN:EVENt, "LAN0" until set
std::string lanTriggerId();
void        setLanRunId(const std::string& id);     // LAN:RUN; "" sends none
std::string lanRunId();
bool        lanRunWanted();                         // any flow: LAN:RUN names an event
int         lanEventArrived(const LanEvent& event); // the listener: a decoded message; what it did (LanArrival)
LanFigures  lanFigures();
int         lanStatusText(char* text, int size);    // "LAN 3 seen, 1 used, 0 late, 2 ignored"; "" before the first
// boot: how an event goes out (the LAN host's sender); none without ZOTREL_LAN
void        setLanSender(bool (*send)(const std::string& id, uint64_t timelineNs));
bool        lanSenderSet();
bool        sendLanEventNow(const std::string& id, uint64_t timelineNs);  // false: no sender, or it failed
void        resetLanEvents();                       // tests: as at start-up
