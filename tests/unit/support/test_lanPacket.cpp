// The LXI LAN event message: the bytes we send, read back; a datagram a sender wrote by the
// published layout decoded field by field; every malformed one refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/support/lanPacket.h"

namespace {
// The pointer is good only until the string changes or ends, so callers pass strings that have a
// name.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// a message written byte by byte from the layout, not with the encoder
std::string handMade() {
  // Byte offsets the tests below rely on: domain 3, id 4, sequence 20, seconds 24, nanoseconds 28,
  // fraction 32, epoch 34, flags 36, data fields from 38. The whole is 46 bytes, with numbers high
  // byte first.
  std::string m = "LXI";
  m += char(7);                                      //domain
  m += std::string("LAN3") + std::string(12, '\0');  //id, NUL-padded to 16
  m += std::string("\x01\x02\x03\x04", 4);           //sequence 0x01020304
  m += std::string("\x6B\x29\x5A\x40", 4);           //seconds, low 32 bits
  m += std::string("\x07\x5B\xCD\x15", 4);           //123456789 ns
  // The length is given because the literal holds a NUL, at which the constructor from a plain
  // literal would stop.
  m += std::string("\x80\x00", 2);                   //half a nanosecond
  m += std::string("\x00\x01", 2);                   //epoch 1: seconds + 2^32
  m += std::string("\x00\x02", 2);                   //flags: retransmission
  // The literal is split because a hex escape takes in the hex digits that follow it: unsplit,
  // \x03abc would be read as one escape.
  m += std::string("\x05\x00\x03" "abc", 6);         //one data field, identifier 5, 3 bytes
  m += std::string("\x00\x00", 2);                   //the end of the fields
  return m;
}
}  // namespace

TEST(LanPacket, HandMadeMessageDecodesFieldByField) {
  std::string m = handMade();
  LanEvent e;
  ASSERT_EQ(decodeLanEvent(bytes(m), m.size(), e), lanOk);
  EXPECT_EQ(e.domain, 7);
  EXPECT_EQ(e.id, "LAN3");
  EXPECT_EQ(e.sequence, 0x01020304u);
  // Epoch 1 adds 4294967296 to the low word 1797872192, which gives 6092839488 seconds.
  EXPECT_EQ(e.seconds, (uint64_t(1) << 32) + 0x6B295A40u);
  EXPECT_EQ(e.nanoseconds, 123456789u);
  EXPECT_EQ(e.fraction, 0x8000);
  EXPECT_EQ(e.flags, lanFlagRetransmission);
}

TEST(LanPacket, EncodedMessageHasTheLayoutAndReadsBack) {
  LanEvent e;
  e.domain = 200;
  e.id = "LAN0";
  e.sequence = 0xDEADBEEF;
  setLanEventNs(e, 1797817152123456789ULL);
  std::string m = encodeLanEvent(e);
  ASSERT_EQ(m.size(), lanPacketBytes);
  EXPECT_EQ(m.substr(0, 3), "LXI");
  // Cast because a plain char may be signed, and 200 would then compare as -56.
  EXPECT_EQ(uint8_t(m[3]), 200);
  EXPECT_EQ(m.substr(4, 16), std::string("LAN0") + std::string(12, '\0'));
  EXPECT_EQ(m.substr(20, 4), std::string("\xDE\xAD\xBE\xEF", 4));
  EXPECT_EQ(m.substr(24, 4), std::string("\x6B\x28\x83\x40", 4)) << "1797817152 = 0x6B288340";
  EXPECT_EQ(m.substr(28, 4), std::string("\x07\x5B\xCD\x15", 4));
  EXPECT_EQ(m.substr(34, 2), std::string("\x00\x00", 2)) << "epoch 0 until 2106";
  EXPECT_EQ(m.substr(38, 2), std::string("\x00\x00", 2)) << "the end of an empty field list";
  LanEvent back;
  ASSERT_EQ(decodeLanEvent(bytes(m), m.size(), back), lanOk);
  EXPECT_EQ(lanEventNs(back), 1797817152123456789ULL);
  EXPECT_EQ(back.id, "LAN0");
  EXPECT_EQ(back.sequence, 0xDEADBEEFu);
  // A 16-character id fills its field with no NUL after it, so the decoder has to stop at the
  // field's end.
  e.id = "ABCDEFGHIJKLMNOPQ";   //17: cut to 16
  m = encodeLanEvent(e);
  ASSERT_EQ(decodeLanEvent(bytes(m), m.size(), back), lanOk);
  EXPECT_EQ(back.id, "ABCDEFGHIJKLMNOP");
}

TEST(LanPacket, MalformedMessagesAreRefused) {
  std::string good = handMade();
  struct Case {
    const char* what;
    std::string bytes;
    int         result;
  };
  // Works on a copy and puts in as many bytes as it takes out, so later fields keep their offsets
  // and the other rows start from the same message.
  auto with = [&](size_t at, const std::string& b) { std::string m = good; m.replace(at, b.size(), b); return m; };
  // The rows for bad fields keep the 38 bytes up to the flags and vary what follows: one announces
  // 9 bytes and has 3, the next two end inside the three-byte field header.
  const Case cases[] = {
      {"empty", "", lanShort},
      {"the header cut short", good.substr(0, lanHeaderBytes - 1), lanShort},
      {"no LXI", with(0, "LXJ"), lanNotLxi},
      {"an empty id", with(4, std::string(4, '\0')), lanBadId},
      {"a byte after the id's NUL", with(10, "x"), lanBadId},
      {"a control character in the id", with(5, "\x01"), lanBadId},
      {"nanoseconds past a second", with(28, "\x3B\x9A\xCA\x00"), lanBadTime},
      {"a field longer than the datagram", good.substr(0, 38) + std::string("\x05\x00\x09" "abc", 6), lanBadFields},
      {"a field header cut short", good.substr(0, 38) + std::string("\x05\x00", 2), lanBadFields},
      {"one byte after the header", good.substr(0, 38) + std::string("\x05", 1), lanBadFields},
  };
  for (const Case& c : cases) {
    LanEvent e;
    e.id = "kept";
    EXPECT_EQ(decodeLanEvent(bytes(c.bytes), c.bytes.size(), e), c.result) << c.what;
    EXPECT_EQ(e.id, "kept") << c.what << ": a refused message leaves the event as it was";
  }
  LanEvent e;
  // 38 bytes end right after the flags, so the data field and the end marker are both left out.
  EXPECT_EQ(decodeLanEvent(bytes(good), 38, e), lanOk) << "a sender that leaves out the fields' end";
}
