// Headless: the graphics live in memory only, nothing is shown, no keys come in but the script's.
#include "platform/hosts/none/noneHost.h"

#include <time.h>
#include "platform/textscreen.h"

namespace {

int openNone() { return 0; }
void takeInputNone() {}
void closeNone() { printLastMessage(); }  // nothing was shown: the failing exit's message goes to standard output

void waitNone(int ms) {
  if (ms <= 0) return;
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);  // a signal cuts it short, which is what a quit request wants
}

const Host none = {"none", openNone, takeInputNone, waitNone, closeNone, nullptr, nullptr, nullptr};

}  // namespace

const Host* noneHost() { return &none; }
