// Placeholder until the terminal host lands.
#include "platform/hosts/tty/ttyHost.h"
bool ttyAvailable() { return false; }
const Host* ttyHost() { return nullptr; }
