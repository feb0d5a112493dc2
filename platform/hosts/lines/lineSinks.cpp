// Placeholder until the line sinks land.
#include "platform/hosts/lines/lineSinks.h"
int openLineSinks(const Config&, std::string&) { return 0; }
void reportLineSinks() {}
