// ONC RPC on a byte stream: record marking (each fragment behind a 4-byte header, its top bit
// set on a record's last fragment), the call header and the reply header. Pure: the network
// thread feeds it what a socket gave and sends what it makes. Every length is checked against
// the bytes there are and against the record limit before anything is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t rpcRecordLimit = 1048576 + 4096;   // a device_write's largest data and its header
constexpr int rpcFragmentLimit = 256;                // fragments one record may come in

enum RpcAcceptStat : uint32_t { rpcSuccess = 0, rpcProgUnavail = 1, rpcProgMismatch = 2, rpcProcUnavail = 3, rpcGarbageArgs = 4, rpcSystemErr = 5 };

// bytes in, whole records out; a record past the limit or in too many fragments is an error
struct RecordReader {
  std::string record;                 // the record being put together
  uint8_t     header[4];
  size_t      headerHave = 0;
  size_t      fragmentLeft = 0;       // bytes of the current fragment still to come
  bool        inFragment = false;
  bool        last = false;           // the current fragment ends its record
  int         fragments = 0;
};

enum class RecordStep { more, record, tooLong };

// takes bytes from data[0..n) into r; stops after a whole record (consumed says how far it got)
RecordStep readRecord(RecordReader& r, const char* data, size_t n, size_t& consumed);
void       resetRecordReader(RecordReader& r);

struct RpcCall {
  uint32_t xid = 0, program = 0, version = 0, procedure = 0;
  size_t   argsOffset = 0;            // where the arguments begin in the record
};

enum class CallCheck { call, rpcMismatch, notCall };

CallCheck decodeCall(const std::string& record, RpcCall& call);   // rpcMismatch: answered with the versions taken (2..2)

// replies, each a whole record with its marking
std::string acceptedReply(uint32_t xid, RpcAcceptStat stat, const std::string& results = {});
std::string mismatchReply(uint32_t xid, RpcAcceptStat stat, uint32_t low, uint32_t high);   // PROG_MISMATCH
std::string deniedVersionReply(uint32_t xid);                                              // RPC_MISMATCH 2..2
std::string callRecord(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure, const std::string& args);
std::string marked(const std::string& body);                                               // one last fragment
void        putWord(std::string& out, uint32_t word);
bool        getWord(const std::string& in, size_t& at, uint32_t& word);
