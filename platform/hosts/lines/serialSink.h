// ZOTREL_SERIAL: a tty whose RTS follows bit 5 and DTR bit 1 of the 8251 command.
#pragma once
#include <string>
#include "platform/hosts/lines/deviceSink.h"

class SerialSink : public DeviceSink {
 public:
  explicit SerialSink(std::string device) : DeviceSink("ZOTREL_SERIAL", std::move(device)) {}
  int watchFd() const { return watchFd_.load(); }  // the open port, for its modem inputs, or -1

 protected:
  uint64_t wanted(LineLevels now) const override;
  int  attach(uint64_t want) override;   // open, TIOCEXCL, TIOCMGET once, HUPCL cleared
  int  apply(uint64_t want) override;    // one TIOCMSET: RTS and DTR never move apart
  void detach(bool orderly) override;
  const char* hint(int error) const override;

 private:
  int modem_ = 0;                        // the modem bits read at open, the two outputs aside
  std::atomic<int> watchFd_{-1};
};
