// ZOTREL_ALLOW at accept: the one rule every network listener asks, and its count.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <string>

#include "platform/control/remote.h"
#include "platform/hosts/remote/peerAllow.h"

namespace {

// The storage type has room for either address family and starts zeroed, so the port stays 0. The
// check is EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
sockaddr_storage peer(const char* text) {
  sockaddr_storage s{};
  auto* four = reinterpret_cast<sockaddr_in*>(&s);
  four->sin_family = AF_INET;
  EXPECT_EQ(inet_pton(AF_INET, text, &four->sin_addr), 1) << text;
  return s;
}

TEST(PeerAllow, OutsideTheListRefusedAndCountedAUnixPeerAlwaysAdmitted) {
  // The list outlives a single call and is shared by the functions below, so the test starts from
  // an empty one.
  allowPeers({});
  sockaddr_storage outside = peer("192.0.2.7"), inside = peer("10.1.2.3");
  sockaddr_un u{};
  u.sun_family = AF_UNIX;
  const sockaddr* out = reinterpret_cast<const sockaddr*>(&outside);
  EXPECT_TRUE(peerAllowed(out)) << "no list: any peer";
  EXPECT_FALSE(peerListSet());
  // -1 means that no list is set, as distinct from 0, a list that has refused nobody yet.
  EXPECT_EQ(remoteRefusedPeers(), -1);
  std::vector<AddressPrefix> list;
  std::string why;
  ASSERT_EQ(parseAddressList("10.1.2.0/24", list, why), 0);
  allowPeers(list);
  EXPECT_TRUE(peerListSet());
  EXPECT_EQ(remoteRefusedPeers(), 0);
  EXPECT_TRUE(peerAllowed(reinterpret_cast<const sockaddr*>(&inside)));
  EXPECT_FALSE(peerAllowed(out));
  // Asked again on purpose: the count is of refusals, not of distinct addresses, so one peer
  // brings it to 2.
  EXPECT_FALSE(peerAllowed(out));
  EXPECT_TRUE(peerAllowed(reinterpret_cast<const sockaddr*>(&u))) << "the socket file's mode is its rule";
  EXPECT_EQ(remoteRefusedPeers(), 2);
  EXPECT_FALSE(peerAdmissible(out)) << "the same rule";
  EXPECT_TRUE(peerAdmissible(reinterpret_cast<const sockaddr*>(&inside)));
  EXPECT_EQ(remoteRefusedPeers(), 2) << "asking what a warning should say refuses nobody";
  // Clears the list for whatever runs next in this process.
  allowPeers({});
  EXPECT_EQ(remoteRefusedPeers(), -1);
}

}  // namespace
