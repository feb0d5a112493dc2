// The allow list's form: items separated by commas, each an address or address/length, the
// length 0..32 for IPv4 and 0..128 for IPv6. A prefix with bits set past its length is refused
// rather than widened: "192.168.5.7/24" is either a typo or a misunderstanding, and the
// message says which network it would be.
#include "platform/support/addressList.h"
#include "platform/support/commaList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

constexpr uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// an IPv4-mapped IPv6 prefix whose length covers the mapping: its IPv4 form
void unmap(AddressPrefix& p) {
  if (p.family != AF_INET6 || p.bits < 96 || std::memcmp(p.bytes, mappedPrefix, 12) != 0) return;
  std::memmove(p.bytes, p.bytes + 12, 4);
  std::memset(p.bytes + 4, 0, 12);
  p.family = AF_INET;
  p.bits -= 96;
}

bool lengthFrom(const std::string& text, int most, int& bits) {
  if (text.empty() || text.size() > 3) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > most) return false;
  bits = n;
  return true;
}

// the bits of a past the first `bits` are all zero
bool hostBitsClear(const uint8_t* a, int bytes, int bits) {
  for (int i = 0; i < bytes; ++i) {
    int kept = bits - 8 * i;
    uint8_t mask = kept >= 8 ? 0xff : kept <= 0 ? 0 : uint8_t(0xff << (8 - kept));
    if (a[i] & ~mask) return false;
  }
  return true;
}

std::string networkText(const AddressPrefix& p) {
  AddressPrefix n = p;
  int bytes = p.family == AF_INET ? 4 : 16;
  for (int i = 0; i < bytes; ++i) {
    int kept = p.bits - 8 * i;
    n.bytes[i] &= kept >= 8 ? 0xff : kept <= 0 ? 0 : uint8_t(0xff << (8 - kept));
  }
  char text[INET6_ADDRSTRLEN];
  inet_ntop(p.family, n.bytes, text, sizeof text);
  return std::string(text) + "/" + std::to_string(p.bits);
}

int parseOne(const std::string& item, AddressPrefix& p, std::string& why) {
  size_t slash = item.find('/');
  std::string address = item.substr(0, slash);
  p = AddressPrefix{};
  if (inet_pton(AF_INET, address.c_str(), p.bytes) == 1) {
    p.family = AF_INET;
    p.bits = 32;
  } else if (inet_pton(AF_INET6, address.c_str(), p.bytes) == 1) {
    p.family = AF_INET6;
    p.bits = 128;
  } else {
    return why = "\"" + address + "\" is neither an IPv4 nor an IPv6 address", 1;
  }
  int most = p.bits;
  if (slash != std::string::npos && !lengthFrom(item.substr(slash + 1), most, p.bits))
    return why = "\"" + item + "\": the prefix length must be 0.." + std::to_string(most), 1;
  if (!hostBitsClear(p.bytes, most / 8, p.bits))
    return why = "\"" + item + "\" has bits set past its prefix (the network is " + networkText(p) + ")", 1;
  unmap(p);
  return 0;
}

bool prefixHolds(const AddressPrefix& p, const uint8_t* a) {
  int whole = p.bits / 8, rest = p.bits % 8;
  if (std::memcmp(p.bytes, a, size_t(whole)) != 0) return false;
  if (rest == 0) return true;
  uint8_t mask = uint8_t(0xff << (8 - rest));
  return (p.bytes[whole] & mask) == (a[whole] & mask);
}

}  // namespace

int parseAddressList(const std::string& text, std::vector<AddressPrefix>& list, std::string& why) {
  list.clear();
  for (const std::string& item : commaItems(text)) {
    if (item.empty()) return why = "an empty item (two commas, or one at an end)", 1;
    AddressPrefix p;
    if (parseOne(item, p, why) != 0) return 1;
    list.push_back(p);
  }
  return 0;
}

bool addressListHolds(const std::vector<AddressPrefix>& list, const sockaddr* peer) {
  if (!peer) return false;
  int family = peer->sa_family;
  const uint8_t* a = nullptr;
  if (family == AF_INET) {
    a = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(peer)->sin_addr);
  } else if (family == AF_INET6) {
    a = reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr.s6_addr;
    if (std::memcmp(a, mappedPrefix, 12) == 0) family = AF_INET, a += 12;
  } else {
    return false;
  }
  for (const AddressPrefix& p : list)
    if (p.family == family && prefixHolds(p, a)) return true;
  return false;
}
