// The front panel's lock: who holds it, read by the key commands and the hosts' status lines.
#include "platform/control/panelLock.h"

#include <atomic>

namespace {
std::atomic<uint32_t> holderNow{0};   // 0: the panel is free
}  // namespace

void lockPanel(uint32_t holder) { holderNow.store(holder, std::memory_order_relaxed); }

void unlockPanel(uint32_t holder) {
  uint32_t expected = holder;
  holderNow.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
}

void freePanel() { holderNow.store(0, std::memory_order_relaxed); }

bool panelLocked() { return holderNow.load(std::memory_order_relaxed) != 0; }

void resetPanelLock() { holderNow.store(0); }
