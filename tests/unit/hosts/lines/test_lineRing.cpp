// The recorders' ring: every record that went in comes out once, in order, while the two ends
// run at once; a full ring refuses and counts each record it drops; the writer's view of its
// size never says less than the ring holds.
#include <gtest/gtest.h>
#include <cstdint>
#include <thread>
#include <vector>
#include "platform/hosts/lines/lineRing.h"

namespace {
LineChange numbered(uint64_t n) { return LineChange{n, LineLevels{uint8_t(n), uint8_t(n >> 8)}}; }
}  // namespace

TEST(RecordRing, EveryRecordArrivesOnceInOrderWhileBothEndsRun) {
  constexpr uint64_t count = 2'000'000;
  LineRing ring(1u << 10);  // small: the writer meets a full ring again and again
  std::thread writer([&] {
    for (uint64_t n = 0; n < count; ++n)
      while (!ring.tryPush(numbered(n))) std::this_thread::yield();  // as the main flow waits for room
  });
  uint64_t next = 0, outOfOrder = 0;
  LineChange batch[100];
  while (next < count) {
    size_t n = ring.take(batch, 1 + next % 100);  // batches of every size
    for (size_t i = 0; i < n; ++i, ++next)
      if (batch[i].ns != next || batch[i].levels.printer != uint8_t(next)) ++outOfOrder;
    if (n == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(ring.dropped(), 0u) << "a writer that waits for room loses nothing";
  LineChange extra;
  EXPECT_FALSE(ring.pop(extra)) << "nothing more than went in";
}

TEST(RecordRing, AFullRingDropsAndCountsEachRecordItRefuses) {
  LineRing ring(8);
  int refused = 0;
  for (uint64_t n = 0; n < 11; ++n) refused += ring.push(numbered(n)) ? 0 : 1;
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(ring.dropped(), 3u);
  EXPECT_FALSE(ring.tryPush(numbered(99)));
  EXPECT_EQ(ring.dropped(), 3u) << "tryPush refuses without counting: its caller waits or drops";
  LineChange got[8];
  ASSERT_EQ(ring.take(got, 8), 8u);
  for (uint64_t n = 0; n < 8; ++n) EXPECT_EQ(got[n].ns, n) << "the first eight, as they came";
  EXPECT_TRUE(ring.push(numbered(11))) << "room again once the reader took";
  EXPECT_EQ(ring.dropped(), 3u);
}

TEST(RecordRing, TheWritersViewOfItsSizeIsNeverLessThanTheTruth) {
  LineRing ring(16);
  LineChange got[16];
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < round % 7 + 1; ++i) ring.push(numbered(uint64_t(i)));
    ring.take(got, size_t(round % 5));
    EXPECT_GE(ring.sizeSeen(), ring.size()) << "round " << round;
    EXPECT_EQ(ring.look(), ring.size());
    EXPECT_EQ(ring.sizeSeen(), ring.size()) << "a look brings the view up to date";
  }
}
