// ZOTREL_ALLOW's list: what it admits, what it keeps out, and every malformed form refused.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "platform/support/addressList.h"

namespace {

// a peer's address as accept gives it
sockaddr_storage peer(const char* text) {
  // Zeroed whole, so the port and an IPv6 peer's scope id are 0, and a text that neither inet_pton
  // accepts leaves the family 0 beside the recorded failure.
  sockaddr_storage s{};
  auto* four = reinterpret_cast<sockaddr_in*>(&s);
  auto* six = reinterpret_cast<sockaddr_in6*>(&s);
  if (inet_pton(AF_INET, text, &four->sin_addr) == 1) four->sin_family = AF_INET;
  else if (inet_pton(AF_INET6, text, &six->sin6_addr) == 1) six->sin6_family = AF_INET6;
  else ADD_FAILURE() << text;
  return s;
}

bool holds(const char* list, const char* address) {
  std::vector<AddressPrefix> parsed;
  std::string why;
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and can't stand in a
  // function that returns bool. A refused list records its reason and the lookup still runs.
  EXPECT_EQ(parseAddressList(list, parsed, why), 0) << list << ": " << why;
  sockaddr_storage s = peer(address);
  return addressListHolds(parsed, reinterpret_cast<const sockaddr*>(&s));
}

TEST(AddressList, AdmitsThePeersInsideAndNoOther) {
  struct Case { const char* list; const char* address; bool in; };
  const Case cases[] = {
      {"192.168.5.0/24", "192.168.5.0", true},
      {"192.168.5.0/24", "192.168.5.255", true},
      {"192.168.5.0/24", "192.168.4.255", false},
      {"192.168.5.0/24", "192.168.6.0", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"10.0.0.0/9", "10.127.255.255", true},     // a length that is not a whole byte
      {"10.0.0.0/9", "10.128.0.0", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},         // an IPv4 list says nothing of IPv6 peers
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"::1", "::1", true},
      {"::1", "::2", false},
      {"2001:db8::/126", "2001:db8::3", true},
      {"2001:db8::/126", "2001:db8::4", false},
      {"::/0", "10.1.2.3", false},                 // nor an IPv6 list of IPv4 peers
      {"10.1.2.3", "::ffff:10.1.2.3", true},       // an IPv4-mapped peer is its IPv4 form
      {"10.1.2.0/24", "::ffff:10.1.3.1", false},
      {"::ffff:10.1.2.0/120", "10.1.2.77", true},  // and so is a mapped prefix in the list
      {"::ffff:10.1.2.0/120", "10.1.3.77", false},
      {"192.168.5.0/24,10.1.2.3,fd00::/8,::1", "10.1.2.3", true},
      {"192.168.5.0/24,10.1.2.3,fd00::/8,::1", "fd00::5", true},
      {"192.168.5.0/24,10.1.2.3,fd00::/8,::1", "127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds(c.list, c.address), c.in) << c.list << " / " << c.address;
}

TEST(AddressList, AUnixPeerOrNoneIsNotInIt) {
  std::vector<AddressPrefix> parsed;
  std::string why;
  // The two zero-length prefixes cover all IPv4 and all IPv6 addresses, so a false below comes
  // from the peer's family or the null pointer.
  ASSERT_EQ(parseAddressList("0.0.0.0/0,::/0", parsed, why), 0);
  sockaddr_un u{};
  u.sun_family = AF_UNIX;
  EXPECT_FALSE(addressListHolds(parsed, reinterpret_cast<const sockaddr*>(&u)));
  EXPECT_FALSE(addressListHolds(parsed, nullptr));
}

TEST(AddressList, MalformedListsAreRefusedWithTheReason) {
  struct Case { const char* list; const char* reason; };
  const Case cases[] = {
      {"", "empty item"},
      {"10.1.2.3,", "empty item"},
      {",10.1.2.3", "empty item"},
      {"10.1.2.3,,::1", "empty item"},
      {"10.1.2", "neither an IPv4 nor an IPv6"},
      {"10.1.2.256", "neither"},
      {"010.1.2.3", "neither"},
      {" 10.1.2.3", "neither"},
      {"10.1.2.3 ", "neither"},
      {"localhost", "neither"},
      {"[::1]", "neither"},
      {"fe80::1%eth0", "neither"},
      {"10.1.2.0/", "prefix length must be 0..32"},
      {"10.1.2.0/33", "0..32"},
      {"10.1.2.0/-1", "0..32"},
      {"10.1.2.0/+8", "0..32"},
      {"10.1.2.0/24/8", "0..32"},
      {"10.1.2.0/0024", "0..32"},
      {"fd00::/129", "0..128"},
      {"192.168.5.7/24", "the network is 192.168.5.0/24"},
      {"fd00::1/8", "the network is fd00::/8"},
      {"10.128.0.0/8", "the network is 10.0.0.0/8"},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a reason left by the row before can't satisfy the search below.
    std::vector<AddressPrefix> parsed;
    std::string why;
    EXPECT_EQ(parseAddressList(c.list, parsed, why), 1) << c.list;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.list << ": " << why;
  }
}

}  // namespace
