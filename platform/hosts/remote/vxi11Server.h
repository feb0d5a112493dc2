// The VXI-11 instrument of a "vxi11:HOST[:PORT]" endpoint: its core and abort channels, its
// portmapper answers, and a network thread of its own that does all their socket I/O. A link
// is a remote client like a socket client (platform/control/remote.h).
#pragma once
#include <cstdint>
#include <string>

#include "platform/hosts/remote/scpiEndpoints.h"

int  openVxi11Endpoint(const ScpiEndpoint& endpoint, std::string& why);   // channels bound, the portmapper told or ours; 0 or 1
void startVxi11Server(uint64_t idleMs);                                   // the thread; a link without a call for idleMs is ended (0: never)
void stopVxi11Server();                                                   // thread joined, sockets closed, the portmapper told
uint16_t vxi11CorePort();                                                 // the core channel's port once open (ZOTREL_MDNS); 0: none
