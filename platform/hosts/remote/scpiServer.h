// The remote interface's network side: the listeners of ZOTREL_SCPI and one thread that does
// all their socket I/O, handing whole messages to the editor's flow through platform/remote.h.
#pragma once
#include <cstdint>
#include <string>

int  checkScpiEndpoints(const std::string& value, std::string& message);  // boot: 0, or 1 with a message naming ZOTREL_SCPI
int  openScpiListeners(const std::string& value, std::string& message);   // bound and listening; warnings on stderr; 0 or 1
void startScpiServer(uint64_t idleMs);                                     // the network thread; a client idle for idleMs is closed (0: never)
void stopScpiServer();                                                     // teardown: thread joined, sockets closed, socket files removed
