// The VXI-11 calls' arguments and results in XDR, through the routines rpcgen makes from
// vxi11.x, over memory; and the portmapper's answers (program 100000, version 2), which need
// no more than a few words. Pure: what the network thread decodes and sends.
#pragma once
#include <rpc/rpc.h>

#include <cstdint>
#include <string>

#include "vxi11.h"

constexpr uint32_t portmapProgram = 100000, portmapVersion = 2, portmapPort = 111;

bool        decodeXdr(const std::string& record, size_t at, xdrproc_t proc, void* object);  // false: garbage (nothing kept)
void        freeXdr(xdrproc_t proc, void* object);                                          // what a decode allocated
std::string encodeXdr(xdrproc_t proc, void* object);

// a portmapper call's reply record (marked), or "" when it gets none (a CALLIT for a program
// other than this instrument's core channel, as a broadcast wants); corePort: the core
// channel's TCP port
std::string answerPortmap(const std::string& record, uint16_t corePort);
// a call to the core program over UDP, as the system's rpcbind forwards discovery's broadcast
// CALLIT to it: the NULL procedure answered, the others (TCP only) refused; "" for no call
std::string answerCoreDatagram(const std::string& record);
