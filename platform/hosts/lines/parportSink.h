// ZOTREL_PARPORT: a ppdev parallel port whose data lines D0..D7 follow port 0x40.
#pragma once
#include <string>
#include "platform/hosts/lines/deviceSink.h"

class ParportSink : public DeviceSink {
 public:
  explicit ParportSink(std::string device) : DeviceSink("ZOTREL_PARPORT", std::move(device)) {}

 protected:
  uint64_t wanted(LineLevels now) const override { return now.printer; }
  int  attach(uint64_t want) override;   // open, PPEXCL, PPCLAIM
  int  apply(uint64_t want) override;    // PPWDATA
  void detach(bool orderly) override;    // PPRELEASE, close
  const char* hint(int error) const override;
};
