// ZOTREL_GPIO=/dev/gpiochipN:17=d0,27=d1,22=rts,...: GPIO lines through the v2 character device.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/hosts/lines/deviceSink.h"

enum GpioSignal { gpioD0 = 0, gpioD7 = 7, gpioRts = 8, gpioDtr = 9, gpioTrig = 10 };  // what a line follows (trig: an input)

struct GpioLine {
  uint32_t offset;                       // line offset on the chip
  int      signal;                       // 0..7 = d0..d7, 8 = rts, 9 = dtr, 10 = trig (input, edges watched)
};

struct GpioWiring {
  std::string           chip;            // /dev/gpiochipN
  std::vector<GpioLine> lines;           // in the order given; one request line each
  int trigOffset() const;                // the offset wired as trig, or -1
};

int parseGpioWiring(const std::string& text, GpioWiring& wiring, std::string& message); // 0, or 1 with message

class GpioSink : public DeviceSink {
 public:
  explicit GpioSink(GpioWiring wiring);
  int watchFd() const { return watchFd_.load(); }          // the line request whose trig line has edges, or -1
  int trigOffset() const { return wiring_.trigOffset(); }

 protected:
  uint64_t wanted(LineLevels now) const override;  // bit i = level of wiring line i
  int  attach(uint64_t want) override;   // open the chip, request the outputs and the trig input in one, close the chip
  int  apply(uint64_t want) override;    // one GPIO_V2_LINE_SET_VALUES_IOCTL: the changed lines
  void detach(bool orderly) override;    // close the line request
  const char* hint(int error) const override;

 private:
  GpioWiring wiring_;
  std::atomic<int> watchFd_{-1};
};
