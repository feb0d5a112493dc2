// ZOTREL_ALLOW: who may connect to a network endpoint. Every listener asks at accept, the SCPI
// sockets as every later one, so that one rule holds for them all.
#pragma once
#include <sys/socket.h>

#include <vector>

#include "platform/support/addressList.h"

void allowPeers(const std::vector<AddressPrefix>& list);  // boot, before any listener opens; empty: any peer
bool peerListSet();                                        // ZOTREL_ALLOW is in force
bool peerAllowed(const sockaddr* peer);                    // false: the peer is outside the list, and counted refused
bool peerAdmissible(const sockaddr* peer);                 // the same rule, uncounted (what a listener's warning says)
