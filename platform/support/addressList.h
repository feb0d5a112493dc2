// A list of addresses and prefixes, IPv4 and IPv6 ("192.168.5.0/24,10.1.2.3,fd00::/8,::1"), and
// whether a peer's address is in it. An IPv4-mapped IPv6 address (::ffff:10.1.2.3) is its
// IPv4 form, in the list as in a peer.
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

struct AddressPrefix {
  int     family;        // AF_INET or AF_INET6
  uint8_t bytes[16];     // the network, 4 bytes for IPv4
  int     bits;          // the prefix length: 32 or 128 for one address
};

int  parseAddressList(const std::string& text, std::vector<AddressPrefix>& list, std::string& why);  // 0, or 1 with the reason
bool addressListHolds(const std::vector<AddressPrefix>& list, const sockaddr* peer);  // false for a family not in it (AF_UNIX too)
