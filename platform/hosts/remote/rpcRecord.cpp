// Record marking and the RPC headers, by hand: a few big-endian words.
#include "platform/hosts/remote/rpcRecord.h"

#include <algorithm>

namespace {

constexpr uint32_t lastFragment = 0x80000000u;
constexpr uint32_t authLimit = 400;   // an opaque_auth body's most
constexpr uint32_t msgCall = 0, msgReply = 1, replyAccepted = 0, replyDenied = 1, rpcMismatch = 0;

// an opaque_auth: its flavour, then a body of at most 400 bytes, padded to words
bool skipAuth(const std::string& in, size_t& at) {
  uint32_t flavour, length;
  if (!getWord(in, at, flavour) || !getWord(in, at, length) || length > authLimit) return false;
  // The body is padded to a multiple of four: a length of 5 takes 8 bytes, 8 stays 8. getWord left
  // at no greater than in.size(), so the subtraction below cannot wrap.
  size_t padded = (size_t(length) + 3) & ~size_t(3);
  if (in.size() - at < padded) return false;
  at += padded;
  return true;
}

std::string replyHead(uint32_t xid, uint32_t status) {
  std::string out;
  putWord(out, xid);
  putWord(out, msgReply);
  putWord(out, status);
  return out;
}

}  // namespace

void putWord(std::string& out, uint32_t w) {
  // Shifts fix the byte order as big-endian whatever the host's own is.
  char b[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
  out.append(b, 4);
}

bool getWord(const std::string& in, size_t& at, uint32_t& w) {
  // at is compared first because the unsigned subtraction would wrap if it were past the end. On
  // failure neither at nor w changes.
  if (at > in.size() || in.size() - at < 4) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data() + at);
  w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  at += 4;
  return true;
}

void resetRecordReader(RecordReader& r) { r = RecordReader{}; }

// All progress lives in r, so a header or fragment may be split between calls at any byte. After a
// record the caller goes on from data + consumed, as more records may follow in the same bytes.
RecordStep readRecord(RecordReader& r, const char* data, size_t n, size_t& consumed) {
  consumed = 0;
  for (;;) {
    if (!r.inFragment) {
      while (r.headerHave < 4 && consumed < n) r.header[r.headerHave++] = uint8_t(data[consumed++]);
      if (r.headerHave < 4) return RecordStep::more;
      uint32_t word = uint32_t(r.header[0]) << 24 | uint32_t(r.header[1]) << 16 | uint32_t(r.header[2]) << 8 | r.header[3];
      r.headerHave = 0;
      r.last = (word & lastFragment) != 0;
      r.fragmentLeft = word & ~lastFragment;
      // Checked before any byte of the fragment is kept: with 1000000 bytes gathered, the next
      // fragment may bring at most 52672. The count also bounds empty fragments, which add nothing
      // to the size.
      if (++r.fragments > rpcFragmentLimit || r.fragmentLeft > rpcRecordLimit - r.record.size()) return RecordStep::tooLong;
      r.inFragment = true;
    }
    size_t take = std::min(r.fragmentLeft, n - consumed);
    r.record.append(data + consumed, take);
    consumed += take;
    r.fragmentLeft -= take;
    if (r.fragmentLeft > 0) return RecordStep::more;
    r.inFragment = false;
    if (r.last) {
      r.fragments = 0;
      r.last = false;
      // A record left uncleared would have the next one appended to it and counted against the
      // limit.
      return RecordStep::record;   // the caller takes r.record and clears it
    }
    if (consumed == n) return RecordStep::more;
  }
}

// xid is stored first, so a caller that gets rpcMismatch can still address its reply. After
// notCall the fields may be only partly filled.
CallCheck decodeCall(const std::string& record, RpcCall& call) {
  size_t at = 0;
  uint32_t type, rpcVersion;
  if (!getWord(record, at, call.xid) || !getWord(record, at, type) || type != msgCall) return CallCheck::notCall;
  if (!getWord(record, at, rpcVersion)) return CallCheck::notCall;
  if (rpcVersion != 2) return CallCheck::rpcMismatch;
  if (!getWord(record, at, call.program) || !getWord(record, at, call.version) || !getWord(record, at, call.procedure))
    return CallCheck::notCall;
  if (!skipAuth(record, at) || !skipAuth(record, at)) return CallCheck::notCall;   // credentials, verifier
  // With two empty auths this is 40, ten words; it equals record.size() when there are no
  // arguments.
  call.argsOffset = at;
  return CallCheck::call;
}

std::string acceptedReply(uint32_t xid, RpcAcceptStat stat, const std::string& results) {
  std::string out = replyHead(xid, replyAccepted);
  putWord(out, 0);   // verifier: AUTH_NONE, empty
  putWord(out, 0);
  putWord(out, stat);
  out += results;
  return marked(out);
}

std::string mismatchReply(uint32_t xid, RpcAcceptStat stat, uint32_t low, uint32_t high) {
  std::string versions;
  putWord(versions, low);
  putWord(versions, high);
  return acceptedReply(xid, stat, versions);
}

std::string deniedVersionReply(uint32_t xid) {
  std::string out = replyHead(xid, replyDenied);
  putWord(out, rpcMismatch);
  putWord(out, 2);
  putWord(out, 2);
  return marked(out);
}

std::string callRecord(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure, const std::string& args) {
  std::string out;
  // The same order decodeCall reads; the four closing zeros are empty credentials and an empty
  // verifier.
  for (uint32_t w : {xid, msgCall, uint32_t(2), program, version, procedure, uint32_t(0), uint32_t(0), uint32_t(0), uint32_t(0)})
    putWord(out, w);
  out += args;
  return marked(out);
}

std::string marked(const std::string& body) {
  std::string out;
  // A 24-byte body gets the header 0x80000018. The body must stay under 2^31 bytes, or its length
  // would run into the flag bit.
  putWord(out, lastFragment | uint32_t(body.size()));
  return out + body;
}
