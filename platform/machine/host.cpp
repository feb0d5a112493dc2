// The one host boot chose.
#include "platform/machine/host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<const Host*> chosen{nullptr};
void (*lostEnd)(const char* why) = nullptr;
}

// Release pairs with the acquire below: whoever sees the pointer sees the Host fields written
// before it.
void setHost(const Host* host) { chosen.store(host, std::memory_order_release); }
const Host* currentHost() { return chosen.load(std::memory_order_acquire); }

void setHostLostEnd(void (*end)(const char* why)) { lostEnd = end; }

void hostLost(const char* why) {
  if (lostEnd) lostEnd(why);
  // Reached without an end set, or if it returns.
  std::fprintf(stderr, "zotrel: %s\n", why);
  std::exit(1);
}
