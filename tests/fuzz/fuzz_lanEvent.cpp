// The LAN event decoder on arbitrary datagrams: no read past the datagram, and a message it
// takes is one the encoder writes back to the same event (id, domain, sequence, timestamp,
// flags), with an id of 1 to 16 printable characters and nanoseconds under a second. Its
// handing over: the dedupe and counts take any decoded message without fault.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzFile.h"
#include "platform/control/lanEvents.h"
#include "platform/support/lanPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string copy(reinterpret_cast<const char*>(data), size);   //exactly size bytes: ASan sees a read past them
  LanEvent e;
  if (decodeLanEvent(reinterpret_cast<const uint8_t*>(copy.data()), copy.size(), e) != lanOk) return 0;
  FUZZ_CHECK(lanIdValid(e.id));
  FUZZ_CHECK(e.nanoseconds < 1000000000u);
  FUZZ_CHECK(e.seconds < (uint64_t(1) << 48));
  std::string again = encodeLanEvent(e);
  FUZZ_CHECK(again.size() == lanPacketBytes);
  FUZZ_CHECK(std::memcmp(again.data(), copy.data(), lanHeaderBytes) == 0);
  LanEvent back;
  FUZZ_CHECK(decodeLanEvent(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back) == lanOk);
  FUZZ_CHECK(back.id == e.id && back.sequence == e.sequence && lanEventNs(back) == lanEventNs(e) && back.flags == e.flags);
  LanFigures before = lanFigures();
  lanEventArrived(e);
  LanFigures after = lanFigures();
  FUZZ_CHECK(after.seen == before.seen + 1);
  FUZZ_CHECK(after.used + after.ignored == after.seen);
  return 0;
}
