// GPIO sink: one v2 line request for all lines, all changes of one write in one call.
#include "platform/hosts/lines/gpioSink.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include "platform/hosts/lines/kernelSeam.h"

namespace {
// The result fits GpioLine::signal: a data line's digit is its own number, so "d5" gives 5.
// Matching is exact, so "D5", "d8" and an empty word give -1.
int signalNamed(const std::string& word) {
  if (word == "rts") return gpioRts;
  if (word == "dtr") return gpioDtr;
  if (word == "trig") return gpioTrig;
  if (word.size() == 2 && word[0] == 'd' && word[1] >= '0' && word[1] <= '7') return word[1] - '0';
  return -1;
}

std::string quoted(const std::string& word) {
  std::string text(1, '\'');
  text += word;
  text += '\'';
  return text;
}

bool signalLevel(int signal, LineLevels now) {
  if (signal == gpioTrig) return false;  //an input: never driven
  if (signal == gpioRts) return now.rts();
  if (signal == gpioDtr) return now.dtr();
  return now.data(signal);
}
}  // namespace

// On refusal wiring keeps whatever was parsed so far, so a caller must not use it after a 1.
int parseGpioWiring(const std::string& text, GpioWiring& wiring, std::string& message) {
  auto refuse = [&](const std::string& why) {
    message = "ZOTREL_GPIO: " + text + ": " + why +
              " (want /dev/gpiochipN:OFFSET=LINE,... with LINE one of d0..d7, rts, dtr, trig)";
    return 1;
  };
  wiring = GpioWiring{};
  // The last colon splits, so the chip's path may itself contain colons.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return refuse("no chip device before ':'");
  wiring.chip = text.substr(0, colon);
  std::string list = text.substr(colon + 1);
  if (list.empty()) return refuse("no lines after ':'");
  size_t at = 0;
  // The end is included so that a trailing comma is refused: "17=d0," leaves at = 6 = size, which
  // yields one more, empty item. Without the comma at becomes 6 with size 5, and the loop ends.
  while (at <= list.size()) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(at, comma - at);
    size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return refuse(quoted(item) + " is not OFFSET=LINE");
    std::string number = item.substr(0, eq);
    // Five digits at most, and not empty since eq is above 0, so std::stoul cannot throw and the
    // value stays within 99999.
    if (number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
      return refuse(quoted(number) + " is not a line offset");
    uint32_t offset = uint32_t(std::stoul(number));
    int signal = signalNamed(item.substr(eq + 1));
    if (signal < 0) return refuse(quoted(item.substr(eq + 1)) + " is not d0..d7, rts, dtr or trig");
    // Only trig is limited to one line; several offsets may follow the same output signal.
    if (signal == gpioTrig && wiring.trigOffset() >= 0) return refuse("more than one line wired as trig");
    for (const GpioLine& line : wiring.lines)
      if (line.offset == offset) return refuse("offset " + number + " given twice");
    // Each line takes one slot in the request's offsets and one bit in its 64-bit masks.
    if (wiring.lines.size() == GPIO_V2_LINES_MAX) return refuse("more than 64 lines");
    wiring.lines.push_back(GpioLine{offset, signal});
    at = comma + 1;
  }
  return 0;
}

int GpioWiring::trigOffset() const {
  for (const GpioLine& line : lines)
    if (line.signal == gpioTrig) return int(line.offset);
  return -1;
}

// The base is initialised before the member, so wiring.chip is read before wiring is moved from.
GpioSink::GpioSink(GpioWiring wiring) : DeviceSink("ZOTREL_GPIO", wiring.chip), wiring_(std::move(wiring)) {}

// Bits go by position in the wiring, not by offset or signal: with "17=d0,22=rts", d0 low and rts
// high give 2.
uint64_t GpioSink::wanted(LineLevels now) const {
  uint64_t bits = 0;
  for (size_t i = 0; i < wiring_.lines.size(); ++i)
    if (signalLevel(wiring_.lines[i].signal, now)) bits |= uint64_t(1) << i;
  return bits;
}

int GpioSink::attach(uint64_t want) {
  const KernelCalls& k = kernel();
  int chip = k.open(wiring_.chip.c_str(), O_RDWR | O_CLOEXEC);
  if (chip < 0) return -1;
  gpio_v2_line_request request;
  // The kernel wants the request's padding zero, and the zeroed last byte also terminates
  // consumer.
  std::memset(&request, 0, sizeof request);
  uint64_t all = 0, trig = 0;
  for (size_t i = 0; i < wiring_.lines.size(); ++i) {
    request.offsets[i] = wiring_.lines[i].offset;
    (wiring_.lines[i].signal == gpioTrig ? trig : all) |= uint64_t(1) << i;
  }
  std::strncpy(request.consumer, "zotrel", sizeof request.consumer - 1);
  request.num_lines = uint32_t(wiring_.lines.size());
  request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  //outputs start at the levels the latches hold now, not at whatever the chip had
  request.config.num_attrs = 1;
  request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  request.config.attrs[0].attr.values = want;
  request.config.attrs[0].mask = all;
  // The attribute replaces the default output flags for the lines in its mask, here the trig line
  // alone.
  if (trig) {  //the trig line in the same request: an input with both edges, timestamped by the kernel
    request.config.num_attrs = 2;
    request.config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    request.config.attrs[1].attr.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING |
                                         GPIO_V2_LINE_FLAG_EDGE_FALLING;
    request.config.attrs[1].mask = trig;
  }
  int result = k.ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request);
  // Saved because close may overwrite errno, which should still tell why the request failed.
  int error = errno;
  k.close(chip);  //the line request lives on without the chip's descriptor
  if (result != 0) {
    errno = error;
    return -1;
  }
  fd_ = request.fd;
  watchFd_.store(fd_);
  applied_ = want;
  appliedKnown_ = true;
  return 0;
}

int GpioSink::apply(uint64_t want) {
  gpio_v2_line_values values{};
  values.bits = want;
  values.mask = want ^ applied_;
  return kernel().ioctl(fd_, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) == 0 ? 0 : -1;
}

void GpioSink::detach(bool) {
  // Withdrawn before the close, so that a later watchFd() does not return a number the system may
  // already have reused.
  watchFd_.store(-1);
  kernel().close(fd_);
}

const char* GpioSink::hint(int error) const {
  switch (error) {
    case EBUSY: return "a line is in use by another consumer";
    case EINVAL: return "a line offset the chip does not have";
    case ENOTTY: return "not a GPIO character device";
    case EACCES: case EPERM: return "no permission: the gpio group usually grants it";
    default: return nullptr;
  }
}
