// The LAN event message's bytes, read with every length checked against the datagram.
#include "platform/support/lanPacket.h"

namespace {
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}
void put16(std::string& out, uint16_t v) {
  out += char(v >> 8);
  out += char(v & 0xFF);
}
}  // namespace

bool lanIdValid(const std::string& id) {
  if (id.empty() || id.size() > lanIdBytes) return false;
  for (char c : id)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

int decodeLanEvent(const uint8_t* b, size_t size, LanEvent& e) {
  if (size < lanHeaderBytes) return lanShort;
  if (b[0] != 'L' || b[1] != 'X' || b[2] != 'I') return lanNotLxi;
  // Fields collect in a local event that is copied to e only at the end, so an error return leaves
  // the caller's event untouched.
  LanEvent got;
  got.domain = b[3];
  size_t length = 0;
  while (length < lanIdBytes && b[4 + length] != 0) ++length;
  for (size_t i = length; i < lanIdBytes; ++i)
    if (b[4 + i] != 0) return lanBadId;   //the padding is NUL to the end
  got.id.assign(reinterpret_cast<const char*>(b + 4), length);
  if (!lanIdValid(got.id)) return lanBadId;
  got.sequence = be32(b + 20);
  // Seconds are 48 bits in two pieces, the high 16 after the fraction: high 1 with low 0 is
  // 4294967296.
  got.seconds = uint64_t(be16(b + 34)) << 32 | be32(b + 24);
  got.nanoseconds = be32(b + 28);
  got.fraction = be16(b + 32);
  got.flags = be16(b + 36);
  if (got.nanoseconds > 999999999u) return lanBadTime;
  //the data fields: each within the datagram; a sender that leaves out the end is taken as ended
  size_t at = lanHeaderBytes;
  while (at < size) {
    if (size - at < 2) return lanBadFields;
    if (b[at] == 0 && b[at + 1] == 0) break;   //the end of the list
    if (size - at < 3) return lanBadFields;
    size_t fieldLength = be16(b + at + 1);
    // At least three bytes remain here, so the subtraction cannot wrap. A length of 5 needs 8
    // bytes and moves at by 8.
    if (size - at - 3 < fieldLength) return lanBadFields;
    at += 3 + fieldLength;
  }
  e = got;
  return lanOk;
}

std::string encodeLanEvent(const LanEvent& e) {
  std::string out = "LXI";
  out += char(e.domain);
  // A longer id is cut and a shorter one padded with NULs, which keeps the later fields at the
  // fixed offsets decodeLanEvent reads.
  std::string id = e.id.substr(0, lanIdBytes);
  out += id;
  out.append(lanIdBytes - id.size(), '\0');
  put32(out, e.sequence);
  put32(out, uint32_t(e.seconds & 0xFFFFFFFFu));
  put32(out, e.nanoseconds);
  put16(out, e.fraction);
  put16(out, uint16_t(e.seconds >> 32));
  put16(out, e.flags);
  put16(out, 0);   //no data fields
  return out;
}

uint64_t lanEventNs(const LanEvent& e) {
  constexpr uint64_t largest = 9223372036854775807ULL;
  // The 1 taken off leaves a second's room for the nanoseconds: from 9223372036 seconds up the
  // result stays at largest instead of wrapping.
  if (e.seconds > largest / 1000000000u - 1) return largest;
  return e.seconds * 1000000000u + e.nanoseconds;
}

// 1500000000 ns becomes 1 second and 500000000 ns; the fraction is cleared so that no older value
// survives beside the new time.
void setLanEventNs(LanEvent& e, uint64_t ns) {
  e.seconds = ns / 1000000000u;
  e.nanoseconds = uint32_t(ns % 1000000000u);
  e.fraction = 0;
}
