// An LXI LAN event message, as it travels in one UDP datagram (all numbers big-endian):
//
//   offset size  field
//        0    3  HW Detect: "LXI"
//        3    1  domain, 0..255
//        4   16  event id: ASCII, NUL-padded ("LAN0".."LAN7", "LXIError", ...)
//       20    4  sequence: the sender's count of its messages; a repeat keeps it
//       24    4  timestamp, seconds (the low 32 bits)
//       28    4  timestamp, nanoseconds 0..999999999
//       32    2  timestamp, fractional nanoseconds (units of 2^-16 ns)
//       34    2  epoch: the seconds' upper 16 bits (IEEE 1588 seconds are 48 bits)
//       36    2  flags: 1 error, 2 retransmission, 4 hardware, 8 acknowledgement, 16 stateless
//       38  ...  data fields: identifier (1), length (2), that many bytes; ended by two zero bytes
//
// Pure: no socket, no clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t lanIdBytes = 16;
constexpr size_t lanHeaderBytes = 38;       // up to the data fields
constexpr size_t lanPacketBytes = 40;       // what we send: the header and the end of an empty field list
constexpr uint16_t lanFlagError = 1, lanFlagRetransmission = 2, lanFlagHardware = 4, lanFlagAck = 8, lanFlagStateless = 16;

struct LanEvent {
  uint8_t     domain = 0;
  std::string id;              // without the padding; at most 16 bytes
  uint32_t    sequence = 0;
  uint64_t    seconds = 0;     // 48 bits: epoch and seconds together
  uint32_t    nanoseconds = 0;
  uint16_t    fraction = 0;
  uint16_t    flags = 0;
};

enum LanDecodeResult { lanOk = 0, lanShort = 1, lanNotLxi = 2, lanBadId = 3, lanBadTime = 4, lanBadFields = 5 };

// 0 with event set, or why the bytes are no event message
int decodeLanEvent(const uint8_t* bytes, size_t size, LanEvent& event);
// the 40 bytes of event (its id cut to 16 bytes)
std::string encodeLanEvent(const LanEvent& event);
bool lanIdValid(const std::string& id);     // 1..16 printable ASCII characters, no NUL
uint64_t lanEventNs(const LanEvent& event); // the timestamp in ns (saturated past the year 2262)
void setLanEventNs(LanEvent& event, uint64_t ns);
