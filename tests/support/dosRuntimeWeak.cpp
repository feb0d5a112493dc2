// Stand-ins for the runtime's break hook while the tests link without it. Weak: the
// platform's own ctrlbrk and deliverBreak replace them wherever they are linked in.
#include <cstdlib>
#include "platform/dos.h"

namespace {
int (*breakHook)() = nullptr;
}

__attribute__((weak)) void ctrlbrk(int (*handler)()) { breakHook = handler; }
__attribute__((weak)) void deliverBreak() {
  if (!breakHook || breakHook() == 0) std::exit(1);
}
