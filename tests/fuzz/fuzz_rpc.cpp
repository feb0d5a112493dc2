// The VXI-11 thread's decoders on arbitrary bytes: record marking over any cut of the stream
// (short and oversized fragments, too many of them), the call header (bad program, version,
// procedure, credentials past the message), every core and abort procedure's arguments through
// the XDR rpcgen makes, and the portmapper's answers. No out-of-bounds access or leak; a record
// stays within its limit; a decoded length never passes the record it came in; every reply is
// one well-marked record.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzFile.h"
#include "platform/hosts/remote/rpcRecord.h"
#include "platform/hosts/remote/vxi11Codec.h"

namespace {

void checkMarked(const std::string& reply) {
  if (reply.empty()) return;
  size_t at = 0;
  uint32_t header = 0;
  FUZZ_CHECK(getWord(reply, at, header));
  FUZZ_CHECK(header & 0x80000000u);
  FUZZ_CHECK((header & 0x7FFFFFFFu) == reply.size() - 4);
}

template <class T>
void decodeAs(const std::string& record, size_t at, xdrproc_t proc) {
  T object{};
  if (decodeXdr(record, at, proc, &object)) freeXdr(proc, &object);
}

void arguments(const std::string& record, const RpcCall& call) {
  size_t at = call.argsOffset;
  switch (call.procedure) {
    case 1: case 19: case 23: decodeAs<Device_Link>(record, at, xdrproc_t(xdr_Device_Link)); break;
    case 10: {
      Create_LinkParms p{};
      if (decodeXdr(record, at, xdrproc_t(xdr_Create_LinkParms), &p)) {
        FUZZ_CHECK(std::strlen(p.device) <= record.size() - at);
        freeXdr(xdrproc_t(xdr_Create_LinkParms), &p);
      }
      break;
    }
    case 11: {
      Device_WriteParms p{};
      if (decodeXdr(record, at, xdrproc_t(xdr_Device_WriteParms), &p)) {
        FUZZ_CHECK(p.data.data_len <= record.size() - at);
        freeXdr(xdrproc_t(xdr_Device_WriteParms), &p);
      }
      break;
    }
    case 12: decodeAs<Device_ReadParms>(record, at, xdrproc_t(xdr_Device_ReadParms)); break;
    case 13: case 14: case 15: case 16: case 17:
      decodeAs<Device_GenericParms>(record, at, xdrproc_t(xdr_Device_GenericParms));
      break;
    case 18: decodeAs<Device_LockParms>(record, at, xdrproc_t(xdr_Device_LockParms)); break;
    case 20: decodeAs<Device_EnableSrqParms>(record, at, xdrproc_t(xdr_Device_EnableSrqParms)); break;
    case 22: decodeAs<Device_DocmdParms>(record, at, xdrproc_t(xdr_Device_DocmdParms)); break;
    case 25: decodeAs<Device_RemoteFunc>(record, at, xdrproc_t(xdr_Device_RemoteFunc)); break;
    default: break;
  }
}

void oneRecord(const std::string& record) {
  FUZZ_CHECK(record.size() <= rpcRecordLimit);
  checkMarked(answerPortmap(record, 4242));
  checkMarked(answerCoreDatagram(record));
  RpcCall call;
  if (decodeCall(record, call) != CallCheck::call) return;
  FUZZ_CHECK(call.argsOffset <= record.size());
  arguments(record, call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t step = 1 + data[0] % 64;   // the stream as a socket might cut it
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  RecordReader reader;
  oneRecord(std::string(bytes, n));   // the whole input as one record too
  for (size_t at = 0; at < n;) {
    size_t piece = std::min(step, n - at), used = 0;
    while (used < piece) {
      size_t consumed = 0;
      RecordStep s = readRecord(reader, bytes + at + used, piece - used, consumed);
      used += consumed;
      if (s == RecordStep::tooLong) return 0;   // the connection would be closed
      if (s == RecordStep::more) break;
      oneRecord(reader.record);
      reader.record.clear();
    }
    at += piece;
  }
  return 0;
}
