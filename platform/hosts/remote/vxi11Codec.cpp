// XDR over memory, and the portmapper's procedures: NULL, GETPORT (this instrument's core
// channel over TCP, and the portmapper itself), DUMP, CALLIT (the core channel's NULL, the call
// VXI-11 discovery broadcasts).
#include "platform/hosts/remote/vxi11Codec.h"

#include <netinet/in.h>

#include <cstring>

#include "platform/hosts/remote/rpcRecord.h"

namespace {

// Decodes and encodes XDR objects in memory and builds whole replies from whole call records. Both
// answer functions have decodeCall check the RPC header, then look at program, version and
// procedure in that order, so a mismatch is reported at the first level that fails. They keep no
// state; the core port comes in as an argument. An empty string means that nothing is to be sent.
constexpr uint32_t pmapNull = 0, pmapGetport = 3, pmapDump = 4, pmapCallit = 5;

void putMapping(std::string& out, uint32_t program, uint32_t version, uint32_t protocol, uint32_t port) {
  for (uint32_t w : {uint32_t(1), program, version, protocol, port}) putWord(out, w);   // 1: another entry follows
}

}  // namespace

// The object's pointers must be null on entry, as XDR allocates only for null ones. After true the
// caller owes a freeXdr; after false whatever was partly decoded is already freed. The first check
// keeps record.size() - at from wrapping.
bool decodeXdr(const std::string& record, size_t at, xdrproc_t proc, void* object) {
  if (at > record.size()) return false;
  XDR x;
  xdrmem_create(&x, const_cast<char*>(record.data() + at), u_int(record.size() - at), XDR_DECODE);
  bool ok = proc(&x, object);
  xdr_destroy(&x);
  if (!ok) freeXdr(proc, object);
  return ok;
}

void freeXdr(xdrproc_t proc, void* object) { xdr_free(proc, static_cast<char*>(object)); }

// Sized first, then encoded into exactly that room: 5 variable-length opaque bytes take 4 for the
// length, 5 and 3 of padding, 12 in all. Failure gives an empty string.
std::string encodeXdr(xdrproc_t proc, void* object) {
  unsigned long size = xdr_sizeof(proc, object);
  std::string out(size, '\0');
  XDR x;
  xdrmem_create(&x, out.data(), u_int(out.size()), XDR_ENCODE);
  bool ok = proc(&x, object);
  out.resize(ok ? xdr_getpos(&x) : 0);
  xdr_destroy(&x);
  return out;
}

std::string answerPortmap(const std::string& record, uint16_t corePort) {
  RpcCall call;
  CallCheck check = decodeCall(record, call);
  if (check == CallCheck::notCall) return {};
  if (check == CallCheck::rpcMismatch) return deniedVersionReply(call.xid);
  if (call.program != portmapProgram) return acceptedReply(call.xid, rpcProgUnavail);
  if (call.version != portmapVersion) return mismatchReply(call.xid, rpcProgMismatch, portmapVersion, portmapVersion);
  size_t at = call.argsOffset;
  std::string results;
  switch (call.procedure) {
    case pmapNull:
      return acceptedReply(call.xid, rpcSuccess);
    case pmapGetport: {
      uint32_t program, version, protocol, port;
      if (!getWord(record, at, program) || !getWord(record, at, version) || !getWord(record, at, protocol) ||
          !getWord(record, at, port))
        return acceptedReply(call.xid, rpcGarbageArgs);
      // 0 tells the client that the program is not registered, still in a successful reply: asking
      // for the core channel over UDP gets it.
      uint32_t found = 0;
      if (program == DEVICE_CORE && version == DEVICE_CORE_VERSION && protocol == IPPROTO_TCP) found = corePort;
      if (program == portmapProgram && version == portmapVersion) found = portmapPort;
      putWord(results, found);
      return acceptedReply(call.xid, rpcSuccess, results);
    }
    case pmapDump:
      putMapping(results, portmapProgram, portmapVersion, IPPROTO_TCP, portmapPort);
      putMapping(results, portmapProgram, portmapVersion, IPPROTO_UDP, portmapPort);
      putMapping(results, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, corePort);
      // Ends the list: a 0 where another entry would start with 1.
      putWord(results, 0);
      return acceptedReply(call.xid, rpcSuccess, results);
    case pmapCallit: {
      uint32_t program, version, procedure, length;
      if (!getWord(record, at, program) || !getWord(record, at, version) || !getWord(record, at, procedure) ||
          !getWord(record, at, length) || length > record.size() - at)
        return {};   // a broadcast's garbage gets no answer
      // A broadcast reaches many hosts, so a call this one does not serve gets silence and not an
      // error.
      if (program != DEVICE_CORE || version != DEVICE_CORE_VERSION || procedure != 0) return {};
      putWord(results, corePort);
      putWord(results, 0);   // the NULL procedure's results: none
      return acceptedReply(call.xid, rpcSuccess, results);
    }
    default:
      return acceptedReply(call.xid, rpcProcUnavail);
  }
}

std::string answerCoreDatagram(const std::string& record) {
  RpcCall call;
  CallCheck check = decodeCall(record, call);
  if (check == CallCheck::notCall) return {};
  if (check == CallCheck::rpcMismatch) return deniedVersionReply(call.xid);
  if (call.program != DEVICE_CORE) return acceptedReply(call.xid, rpcProgUnavail);
  if (call.version != DEVICE_CORE_VERSION) return mismatchReply(call.xid, rpcProgMismatch, DEVICE_CORE_VERSION, DEVICE_CORE_VERSION);
  // No link is reachable by datagram: the NULL procedure is the one that succeeds.
  return acceptedReply(call.xid, call.procedure == 0 ? rpcSuccess : rpcProcUnavail);
}
