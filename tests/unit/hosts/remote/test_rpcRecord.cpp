// ONC RPC's record marking and headers as the VXI-11 thread reads them: records in one or many
// fragments and in any cut of the byte stream, the limits on a record and its fragments, calls
// that are short or not calls, and the portmapper's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hosts/remote/rpcRecord.h"
#include "platform/hosts/remote/vxi11Codec.h"

namespace {

std::string fragment(const std::string& body, bool last) {
  std::string out;
  putWord(out, (last ? 0x80000000u : 0u) | uint32_t(body.size()));
  return out + body;
}

// the records the reader gives for stream, fed in pieces of step bytes
std::vector<std::string> records(const std::string& stream, size_t step, bool& tooLong) {
  RecordReader r;
  std::vector<std::string> out;
  tooLong = false;
  for (size_t at = 0; at < stream.size() && !tooLong;) {
    size_t n = std::min(step, stream.size() - at), used = 0;
    while (used < n) {
      size_t consumed = 0;
      RecordStep s = readRecord(r, stream.data() + at + used, n - used, consumed);
      used += consumed;
      if (s == RecordStep::tooLong) {
        tooLong = true;
        break;
      }
      if (s == RecordStep::record) {
        out.push_back(r.record);
        r.record.clear();
      } else if (consumed == 0 || used == n) {
        break;
      }
    }
    at += n;
  }
  return out;
}

TEST(RpcRecord, RecordsInAnyCutAndAnyFragments) {
  std::string stream = fragment("abc", false) + fragment("", false) + fragment("defg", true) + fragment("", true) +
                       fragment(std::string(5000, 'x'), true);
  for (size_t step : {1u, 2u, 3u, 5u, 7u, 4096u, 100000u}) {
    bool tooLong;
    std::vector<std::string> got = records(stream, step, tooLong);
    EXPECT_FALSE(tooLong);
    ASSERT_EQ(got.size(), 3u) << step;
    EXPECT_EQ(got[0], "abcdefg");
    EXPECT_EQ(got[1], "");
    EXPECT_EQ(got[2], std::string(5000, 'x'));
  }
}

TEST(RpcRecord, LimitsOnARecordAndItsFragments) {
  bool tooLong;
  std::string huge;
  putWord(huge, 0x80000000u | uint32_t(rpcRecordLimit + 1));   // said, never sent: refused at its header
  EXPECT_TRUE(records(huge, 4, tooLong).empty());
  EXPECT_TRUE(tooLong);
  std::string pieces;   // fragments that add up past the limit
  for (int i = 0; i < 3; ++i) pieces += fragment(std::string(rpcRecordLimit / 2, 'y'), false);
  records(pieces, 65536, tooLong);
  EXPECT_TRUE(tooLong);
  std::string many;   // empty fragments for ever
  for (int i = 0; i <= rpcFragmentLimit; ++i) many += fragment("", false);
  records(many, 64, tooLong);
  EXPECT_TRUE(tooLong);
}

std::string call(uint32_t prog, uint32_t vers, uint32_t proc, const std::string& args, uint32_t rpcVersion = 2,
                 uint32_t credLength = 0) {
  std::string out;
  for (uint32_t w : {7u, 0u, rpcVersion, prog, vers, proc, 1u, credLength}) putWord(out, w);
  out += std::string((credLength + 3) & ~3u, '\0');
  putWord(out, 0);
  putWord(out, 0);
  return out + args;
}

TEST(RpcRecord, CallsAndWhatIsNotOne) {
  RpcCall c;
  std::string args;
  putWord(args, 42);
  std::string ok = call(DEVICE_CORE, 1, 11, args, 2, 8);
  ASSERT_EQ(decodeCall(ok, c), CallCheck::call);
  EXPECT_EQ(c.program, uint32_t(DEVICE_CORE));
  EXPECT_EQ(c.procedure, 11u);
  EXPECT_EQ(ok.substr(c.argsOffset), args);
  EXPECT_EQ(decodeCall(call(1, 1, 1, "", 3), c), CallCheck::rpcMismatch);
  for (size_t cut = 0; cut < ok.size() - args.size(); ++cut)   // every short header
    EXPECT_EQ(decodeCall(ok.substr(0, cut), c), CallCheck::notCall) << cut;
  EXPECT_EQ(decodeCall(call(1, 1, 1, "", 2, 401), c), CallCheck::notCall);           // credentials past 400 bytes
  std::string past;   // credentials said to be far longer than the message
  for (uint32_t w : {7u, 0u, 2u, 1u, 1u, 1u, 1u, 0xFFFFFFF0u, 0u, 0u}) putWord(past, w);
  EXPECT_EQ(decodeCall(past, c), CallCheck::notCall);
  std::string reply = ok;
  reply[7] = 1;   // a reply, not a call
  EXPECT_EQ(decodeCall(reply, c), CallCheck::notCall);
}

uint32_t wordAt(const std::string& s, size_t at) {
  uint32_t w = 0;
  getWord(s, at, w);
  return w;
}

TEST(RpcRecord, PortmapperAnswers) {
  std::string q;
  for (uint32_t w : {uint32_t(DEVICE_CORE), 1u, 6u, 0u}) putWord(q, w);
  std::string r = answerPortmap(call(portmapProgram, 2, 3, q), 4242);
  ASSERT_EQ(r.size(), 4u + 28u);
  EXPECT_EQ(wordAt(r, 4 + 20), 0u);      // accepted, success
  EXPECT_EQ(wordAt(r, 4 + 24), 4242u);   // the core channel's port
  std::string udp;
  for (uint32_t w : {uint32_t(DEVICE_CORE), 1u, 17u, 0u}) putWord(udp, w);
  EXPECT_EQ(wordAt(answerPortmap(call(portmapProgram, 2, 3, udp), 4242), 4 + 24), 0u);   // not over UDP
  EXPECT_EQ(wordAt(answerPortmap(call(portmapProgram, 2, 3, "ab"), 4242), 4 + 20), uint32_t(rpcGarbageArgs));
  EXPECT_EQ(wordAt(answerPortmap(call(portmapProgram, 3, 3, q), 4242), 4 + 20), uint32_t(rpcProgMismatch));
  EXPECT_EQ(wordAt(answerPortmap(call(portmapProgram, 2, 99, q), 4242), 4 + 20), uint32_t(rpcProcUnavail));
  EXPECT_EQ(wordAt(answerPortmap(call(1234, 2, 3, q), 4242), 4 + 20), uint32_t(rpcProgUnavail));
  std::string callit;   // discovery: the core channel's NULL
  for (uint32_t w : {uint32_t(DEVICE_CORE), 1u, 0u, 0u}) putWord(callit, w);
  r = answerPortmap(call(portmapProgram, 2, 5, callit), 4242);
  EXPECT_EQ(wordAt(r, 4 + 24), 4242u);
  std::string other;   // another program, or its length past the message: no answer
  for (uint32_t w : {12345u, 1u, 0u, 0u}) putWord(other, w);
  EXPECT_EQ(answerPortmap(call(portmapProgram, 2, 5, other), 4242), "");
  std::string past;
  for (uint32_t w : {uint32_t(DEVICE_CORE), 1u, 0u, 1000u}) putWord(past, w);
  EXPECT_EQ(answerPortmap(call(portmapProgram, 2, 5, past), 4242), "");
}

TEST(RpcRecord, TheCoreProgramOverUdpAnswersItsNullAlone) {
  struct Case { uint32_t program, version, procedure, accept; } cases[] = {
      {DEVICE_CORE, 1, 0, rpcSuccess},          // rpcbind's forward of a discovery
      {DEVICE_CORE, 1, 11, rpcProcUnavail},     // a device write: TCP only
      {DEVICE_CORE, 2, 0, rpcProgMismatch},
      {portmapProgram, 2, 0, rpcProgUnavail},
  };
  for (const Case& c : cases) {
    std::string r = answerCoreDatagram(call(c.program, c.version, c.procedure, ""));
    ASSERT_GE(r.size(), 4u + 24u) << c.procedure;
    EXPECT_EQ(wordAt(r, 4 + 20), c.accept) << c.program << "/" << c.version << "/" << c.procedure;
  }
  EXPECT_EQ(answerCoreDatagram("ab"), "");   // not a call: no answer
}

TEST(RpcRecord, AWriteDecodedAndALengthPastTheMessageRefused) {
  std::string args;
  for (uint32_t w : {5u, 1000u, 0u, 8u, 6u}) putWord(args, w);
  args += "*IDN?\n";
  args += std::string(2, '\0');
  Device_WriteParms p{};
  ASSERT_TRUE(decodeXdr(args, 0, xdrproc_t(xdr_Device_WriteParms), &p));
  EXPECT_EQ(std::string(p.data.data_val, p.data.data_len), "*IDN?\n");
  EXPECT_EQ(p.flags, 8);
  freeXdr(xdrproc_t(xdr_Device_WriteParms), &p);
  std::string past = args;
  past[4 * 4 + 3] = char(200);   // 200 bytes said, 8 there
  Device_WriteParms q{};
  EXPECT_FALSE(decodeXdr(past, 0, xdrproc_t(xdr_Device_WriteParms), &q));
  std::string huge = args;
  huge[4 * 4] = char(0x7f);   // far past the bound: refused before anything is allocated
  Device_WriteParms h{};
  EXPECT_FALSE(decodeXdr(huge, 0, xdrproc_t(xdr_Device_WriteParms), &h));
}

}  // namespace
