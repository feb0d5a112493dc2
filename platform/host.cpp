// The one host boot chose.
#include "platform/host.h"

#include <atomic>

namespace {
// Hands one host pointer between threads by release store and acquire load; null until set.
std::atomic<const Host*> chosen{nullptr};
}

void setHost(const Host* host) { chosen.store(host, std::memory_order_release); }
const Host* currentHost() { return chosen.load(std::memory_order_acquire); }
