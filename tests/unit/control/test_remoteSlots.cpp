// The remote clients' slots shared by the socket listeners and the VXI-11 links: the limit
// counts both, an ended client no longer counts but holds its slot until it is freed, ids are
// never reused, and each listener takes its own clients' answers, whole and in order, leaving
// the other's as they were; an answer or a begun message wakes its own listener's thread alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/control/remote.h"

namespace {

struct Slots : ::testing::Test {
  void SetUp() override { resetRemoteLink(); }
  void TearDown() override { resetRemoteLink(); }
};

TEST_F(Slots, TheLimitCountsEveryOwnerTogether) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < remoteClientLimit; ++i) {
    uint32_t id = 0;
    ASSERT_TRUE(claimRemoteSlot(i % 2 ? RemoteOwner::vxi11 : RemoteOwner::socket, id)) << i;
    ids.push_back(id);
  }
  uint32_t id = 0;
  EXPECT_FALSE(claimRemoteSlot(RemoteOwner::socket, id));
  EXPECT_FALSE(claimRemoteSlot(RemoteOwner::vxi11, id));
  EXPECT_EQ(remoteSlotsConnected(), remoteClientLimit);
  endRemoteSlot(remoteSlot(ids[3]));   // ended: no longer counted, its slot still held
  EXPECT_EQ(remoteSlotsConnected(), remoteClientLimit - 1);
  ASSERT_TRUE(claimRemoteSlot(RemoteOwner::socket, id));
  EXPECT_NE(remoteSlot(id), remoteSlot(ids[3]));
  ids.push_back(id);
  freeRemoteSlot(remoteSlot(ids[3]));
  EXPECT_FALSE(claimRemoteSlot(RemoteOwner::socket, id)) << "still 8 connected";
  std::set<uint32_t> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
}

TEST_F(Slots, EndedClientsHoldTheirSlotsUntilFreed) {
  std::vector<uint32_t> ids;
  uint32_t id = 0;
  while (claimRemoteSlot(RemoteOwner::socket, id)) {
    ids.push_back(id);
    endRemoteSlot(remoteSlot(id));   // gone at once, the editor's flow not done with it
  }
  EXPECT_EQ(int(ids.size()), remoteClientSlots);
  EXPECT_FALSE(remoteSlotWaiting());
  freeRemoteSlot(remoteSlot(ids[5]));
  EXPECT_TRUE(remoteSlotWaiting());
  ASSERT_TRUE(claimRemoteSlot(RemoteOwner::vxi11, id));
  EXPECT_EQ(remoteSlot(id), remoteSlot(ids[5]));
  EXPECT_NE(id, ids[5]);
}

TEST_F(Slots, EachListenerTakesItsOwnAnswersWholeAndInOrder) {
  uint32_t sock = 0, link = 0, sock2 = 0;
  ASSERT_TRUE(claimRemoteSlot(RemoteOwner::socket, sock));
  ASSERT_TRUE(claimRemoteSlot(RemoteOwner::vxi11, link));
  ASSERT_TRUE(claimRemoteSlot(RemoteOwner::socket, sock2));
  // a socket's answer first, as the one the other listener leaves where it is
  const std::string long1(100, 'a'), long2(100, 'b');
  postRemoteAnswer({sock, long1 + "\n"});
  postRemoteAnswer({link, "one\n"});
  postRemoteAnswer({sock2, "short\n"});
  postRemoteAnswer({link, std::string{char(0x14), char(0)}, RemoteAnswerKind::statusByte});
  postRemoteAnswer({sock, long2 + "\n"});
  std::vector<RemoteAnswer> links, sockets;
  ASSERT_TRUE(takeRemoteAnswers(links, RemoteOwner::vxi11));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].text, "one\n");
  EXPECT_EQ(links[1].kind, RemoteAnswerKind::statusByte);
  EXPECT_EQ(links[1].text.size(), 2u);
  EXPECT_FALSE(takeRemoteAnswers(links, RemoteOwner::vxi11));
  ASSERT_TRUE(takeRemoteAnswers(sockets));
  ASSERT_EQ(sockets.size(), 3u);
  EXPECT_EQ(sockets[0].client, sock);
  EXPECT_EQ(sockets[0].text, long1 + "\n");
  EXPECT_EQ(sockets[1].text, "short\n");
  EXPECT_EQ(sockets[2].text, long2 + "\n");
  EXPECT_FALSE(takeRemoteAnswers(sockets));
}

TEST_F(Slots, AnswersOfASlotNeverClaimedAreTheSocketSides) {
  postRemoteAnswer({5, "five\n"});   // as the sessions' own tests post them, with no listener
  std::vector<RemoteAnswer> links, sockets;
  EXPECT_FALSE(takeRemoteAnswers(links, RemoteOwner::vxi11));
  ASSERT_TRUE(takeRemoteAnswers(sockets));
  EXPECT_EQ(sockets[0].text, "five\n");
}

int wakes[4];   // by RemoteOwner
template <int owner>
void countWake() { ++wakes[owner]; }

TEST_F(Slots, AClientsAnswersAndBegunMessagesWakeItsOwnListenerAlone) {
  setRemoteNetworkWake(countWake<int(RemoteOwner::socket)>, RemoteOwner::socket);
  setRemoteNetworkWake(countWake<int(RemoteOwner::vxi11)>, RemoteOwner::vxi11);
  setRemoteNetworkWake(countWake<int(RemoteOwner::web)>, RemoteOwner::web);
  uint32_t sock = 0, link = 0, page = 0;
  ASSERT_TRUE(claimRemoteSlot(RemoteOwner::socket, sock));
  ASSERT_TRUE(claimRemoteSlot(RemoteOwner::vxi11, link));
  ASSERT_TRUE(claimRemoteSlot(RemoteOwner::web, page));
  struct Case {
    uint32_t    client;
    RemoteOwner woken;
  } cases[] = {{sock, RemoteOwner::socket}, {link, RemoteOwner::vxi11}, {page, RemoteOwner::web},
               {7, RemoteOwner::socket}};   // a slot never claimed: the socket side's, as its answers are
  for (const Case& c : cases) {
    for (bool answer : {true, false}) {
      std::fill(std::begin(wakes), std::end(wakes), 0);
      if (answer) postRemoteAnswer({c.client, "x\n"});
      else remoteMessageBegun(c.client);
      for (RemoteOwner o : {RemoteOwner::socket, RemoteOwner::vxi11, RemoteOwner::web})
        EXPECT_EQ(wakes[int(o)], o == c.woken ? 1 : 0)
            << "client " << c.client << (answer ? " answered" : " begun") << ", owner " << int(o);
    }
  }
}

}  // namespace
