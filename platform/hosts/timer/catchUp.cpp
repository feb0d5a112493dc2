#include "platform/hosts/timer/catchUp.h"

namespace {
using u128 = unsigned __int128;
constexpr uint64_t nsPerSecond = 1000000000u;
}  // namespace

uint64_t deadlineAt(const DeadlineGrid& grid, uint64_t k) {
  return grid.originNs + uint64_t(u128(k) * grid.count * nsPerSecond / grid.clockHz);
}

uint64_t deadlinesPassed(const DeadlineGrid& grid, uint64_t nowNs) {
  if (nowNs < grid.originNs) return 0;
  //deadline k <= now  <=>  floor(k * count * 1e9 / clock) <= now  <=>  k * count * 1e9 < (now + 1) * clock
  u128 limit = u128(nowNs - grid.originNs + 1) * grid.clockHz;
  return uint64_t((limit - 1) / (u128(grid.count) * nsPerSecond));
}

uint64_t catchUpTicks(uint64_t boundNs, uint32_t count, uint32_t clockHz) {
  if (boundNs == 0) return 0;
  uint64_t ticks = uint64_t(u128(boundNs) * clockHz / (u128(count) * nsPerSecond));
  return ticks > 0 ? ticks : 1;
}

WakePlan planWake(const DeadlineGrid& grid, uint64_t k, uint64_t nowNs, uint64_t bound) {
  uint64_t passed = deadlinesPassed(grid, nowNs);
  if (passed <= k + bound) return WakePlan{false, 0, k + 1};  //on time, or within the catch-up
  //deadlines k..passed fold into the request raised now; the next tick comes a period after it at the soonest
  uint64_t periodNs = deadlineAt(DeadlineGrid{0, grid.count, grid.clockHz}, 1);
  uint64_t next = passed + 1;
  while (deadlineAt(grid, next) < nowNs + periodNs) ++next;
  return WakePlan{true, next - k - 1, next};
}
