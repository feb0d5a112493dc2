// The platform's settings from the environment. A variable that is set must hold a good
// value: an empty, malformed or out-of-range one stops start-up with a message naming it.
#include <cctype>
#include <sched.h>

#include <cstdlib>
#include <cstring>

#include "boot/config.h"
#include "platform/machine/devices.h"
#include "platform/hosts/lines/gpioSink.h"
#include "platform/hosts/lines/vcdFormat.h"
#include "platform/hosts/sdl/windowScale.h"

namespace {

// Turns the ZOTREL_* environment variables into a Config, or into one message about the first bad
// value. parseConfig takes the variables one after another through a Reader, which after a refusal
// hands out null, so the later blocks are passed over and the first message stands. The order
// matters where one setting is checked against another: the recording's name is read before its
// save file, the serial and GPIO wiring before the trigger, and the bus trigger is checked last,
// once the remote endpoints are known. The helpers above parseConfig check the form of single
// values.
constexpr int largestScale = 8;   // 5120 x 3200: beyond any screen

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Holds only for a character hexDigit has accepted. Setting bit 0x20 makes a letter lower case, so
// 'F' and 'f' both give 15.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A file name pattern goes to snprintf with one number: only %d (once) and %% may stand in it.
bool goodPattern(const std::string& p) {
  // Each accepted pair is stepped over whole, so in "%%d" the d is plain text and not a number. A
  // width as in "%5d", or a % at the very end, is refused; a pattern without %d passes.
  int numbers = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < p.size() && p[i + 1] == '%') { ++i; continue; }
    if (i + 1 < p.size() && p[i + 1] == 'd') { ++i; ++numbers; continue; }
    return false;
  }
  return numbers <= 1;
}

// a plain decimal number: digits, at most one point, at most `decimals` digits after it; scaled to an integer
bool decimalNumber(const char* v, int decimals, uint64_t limit, uint64_t& out) {
  // The limit is in the scaled unit, not the written one: with three decimals "1.5" is read as n =
  // 15 with after = 1, and two more zeros make it 1500. "5." and ".5" are both numbers. out is
  // written even when the result is false, so callers pass a local.
  uint64_t n = 0;
  int after = -1;
  bool digit = false;
  for (const char* p = v; *p; ++p) {
    if (*p == '.' && after < 0) { after = 0; continue; }
    if (*p < '0' || *p > '9') return false;
    // Digits are counted, not their worth: with three decimals "1.0000" is refused too.
    if (after >= 0 && ++after > decimals) return false;
    n = n * 10 + uint64_t(*p - '0');
    digit = true;
    // Checked at each digit, so n is never more than the limit when it is next multiplied, and a
    // long row of digits can't wrap round to a small value.
    if (n > limit) return false;
  }
  for (int i = after < 0 ? 0 : after; i < decimals; ++i) n *= 10;
  out = n;
  // A lone "." gets here without a digit and is refused; the limit is checked again because the
  // padding zeros have raised n.
  return digit && n <= limit;
}

// Carries the failure from one setting to the next. message belongs to the caller and is written
// only on a refusal.
struct Reader {
  std::string& message;
  bool failed = false;

  // the value, or null when unset; an empty value is refused here
  const char* value(const char* name) {
    // Keeps the first message: after a failure every further setting looks unset.
    if (failed) return nullptr;
    const char* v = std::getenv(name);
    if (v && !*v) {
      message = std::string(name) + " is set but empty";
      failed = true;
      return nullptr;
    }
    return v;
  }
  void refuse(const char* name, const char* v, const char* why) {
    message = std::string(name) + "=\"" + v + "\": " + why;
    failed = true;
  }
  void text(const char* name, std::string& into) {
    // An unset variable leaves the default in place.
    if (const char* v = value(name)) into = v;
  }
};

// ZOTREL_TRIGGER: a source, then :rise, :fall or :both; false when it is neither
bool triggerFrom(const char* v, TriggerSource& source, TriggerSlope& slope) {
  static const struct { const char* word; TriggerSource source; } sources[] = {
      {"bus", TriggerSource::bus}, {"dcd", TriggerSource::dcd}, {"cts", TriggerSource::cts},
      {"dsr", TriggerSource::dsr}, {"ri", TriggerSource::ri},   {"gpio", TriggerSource::gpio}};
  static const struct { const char* word; TriggerSlope slope; } slopes[] = {
      {"rise", TriggerSlope::positive}, {"fall", TriggerSlope::negative}, {"both", TriggerSlope::either}};
  std::string text(v);
  size_t colon = text.find(':');
  // Without a colon find gives npos, and substr then takes the whole text as the source.
  std::string head = text.substr(0, colon);
  bool found = false;
  for (const auto& s : sources)
    if (head == s.word) source = s.source, found = true;
  if (!found) return false;
  // A source without a slope means the rising edge, whatever slope held before.
  slope = TriggerSlope::positive;
  if (colon == std::string::npos) return true;
  std::string tail = text.substr(colon + 1);
  for (const auto& s : slopes)
    if (tail == s.word) return slope = s.slope, true;
  return false;
}

// a malformed ZOTREL_GPIO is refused with its own message when the sinks open
bool gpioTrigWired(const std::string& gpio) {
  GpioWiring wiring;
  std::string ignored;
  if (gpio.empty()) return false;
  // A parse error counts as wired, so that the trigger isn't blamed for a fault in the wiring
  // text.
  return parseGpioWiring(gpio, wiring, ignored) != 0 || wiring.trigOffset() >= 0;
}

// a DNS-SD instance name: 1..63 bytes of UTF-8 (one DNS label), no control character
const char* instanceNameFault(const char* v) {
  // Bytes are counted, not characters, so a name in accented letters reaches the limit sooner.
  if (std::strlen(v) > 63) return "must be at most 63 bytes (one DNS label)";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(v); *p;) {
    // The lead byte tells how many continuation bytes follow; a continuation byte standing first
    // gives -1.
    int more = *p < 0x80 ? 0 : (*p & 0xe0) == 0xc0 ? 1 : (*p & 0xf0) == 0xe0 ? 2 : (*p & 0xf8) == 0xf0 ? 3 : -1;
    if (more < 0) return "is not UTF-8";
    // The shift drops the length bits of the lead byte. For C3 A9, more is 1 and the mask 0x1f,
    // which leaves 3; the next byte makes it 3 << 6 | 0x29 = 0xE9.
    uint32_t code = more == 0 ? *p : *p & (0x3f >> more);
    ++p;
    for (int i = 0; i < more; ++i, ++p) {
      // This also stops a sequence cut short: the closing zero is no continuation byte, so p
      // doesn't run past the end.
      if ((*p & 0xc0) != 0x80) return "is not UTF-8";
      code = code << 6 | (*p & 0x3f);
    }
    // The smallest code that needs each length. Anything below it is an overlong form, as C0 80
    // for zero, and is refused with the surrogates and codes above 0x10ffff.
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[more] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return "is not UTF-8";
    if (code < 0x20 || (code >= 0x7f && code < 0xa0)) return "holds a control character";
  }
  return nullptr;
}

}  // namespace

// bytes is written only on success, so a refused text leaves the caller's value alone.
bool byteCount(const char* text, uint64_t& bytes) {
  uint64_t n = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Leaves room for one more digit of up to 9, so the next line can't overflow.
    if (n > (UINT64_MAX - 9) / 10) return false;
    n = n * 10 + uint64_t(*p - '0');
  }
  if (p == text) return false;
  int shift = 0;
  switch (*p) {
    case '\0': break;
    case 'K': case 'k': shift = 10; ++p; break;
    case 'M': case 'm': shift = 20; ++p; break;
    case 'G': case 'g': shift = 30; ++p; break;
    default: return false;
  }
  // Text after the suffix, as in "2GB", is refused. The shifted result must stay below 2^63: with
  // G, n may be at most 2^33 - 1. "64K" gives 64 << 10 = 65536.
  if (*p != '\0' || n == 0 || n > (UINT64_MAX >> 1 >> shift)) return false;
  bytes = n << shift;
  return true;
}

// Unset variables leave the fields as the caller passed them. After a return of 1 config may be
// partly filled and shouldn't be used.
int parseConfig(Config& config, std::string& message) {
  Reader r{message};
  if (const char* v = r.value("ZOTREL_DISPLAY")) {
    if (!std::strcmp(v, "sdl")) config.display = Display::sdl;
    else if (!std::strcmp(v, "tty")) config.display = Display::tty;
    else if (!std::strcmp(v, "none")) config.display = Display::none;
    else r.refuse("ZOTREL_DISPLAY", v, "must be sdl, tty or none");
  }
  if (const char* v = r.value("ZOTREL_SCALE")) {
    // Two characters at most keep n small; "fit" fails this test but is matched before digits is
    // looked at.
    bool digits = std::strlen(v) <= 2;
    int n = 0;
    for (const char* p = v; *p && digits; ++p) {
      digits = *p >= '0' && *p <= '9';
      n = n * 10 + (*p - '0');
    }
    if (!std::strcmp(v, "fit")) config.scale = scaleFit;   // the largest fraction that fits, in eighths
    else if (!digits || n < 1 || n > largestScale) r.refuse("ZOTREL_SCALE", v, "must be fit or a whole number from 1 to 8");
    else config.scale = n;
  }
  r.text("ZOTREL_SERIAL", config.serial);
  r.text("ZOTREL_PARPORT", config.parport);
  r.text("ZOTREL_GPIO", config.gpio);
  r.text("ZOTREL_VCD", config.vcd);
  if (const char* v = r.value("ZOTREL_VCD_TIMESCALE")) {
    if (int step = vcdTimescaleOf(v)) config.vcdStepNs = step;
    else r.refuse("ZOTREL_VCD_TIMESCALE", v, "must be 1ns, 10ns, 100ns or 1us (the default)");
  }
  if (const char* v = r.value("ZOTREL_VCD_GTKW")) {
    if (!std::strcmp(v, "1")) config.vcdGtkw = true;
    else if (std::strcmp(v, "0") != 0) r.refuse("ZOTREL_VCD_GTKW", v, "must be 1 (a GTKWave save file beside the recording) or 0");
    // Looks at config.vcd, so ZOTREL_VCD has to be read before this. A recording named "-" gives
    // no file name to put the save file beside.
    if (config.vcdGtkw && (config.vcd.empty() || config.vcd == "-"))
      r.refuse("ZOTREL_VCD_GTKW", v, "needs ZOTREL_VCD to name a file, beside which the save file goes");
  }
  r.text("ZOTREL_PORTLOG", config.portLog);
  if (const char* v = r.value("ZOTREL_TIMER_CLOCK"))
    if (timerClockFromText(v, config.timerClock19968) != 0) r.refuse("ZOTREL_TIMER_CLOCK", v, "must be 2.4576 or 1.9968 (MHz)");
  if (const char* v = r.value("ZOTREL_PIC_MASKS")) {
    // The length is tested first, so the five indexes stay inside the text. "A5:0f" gives slave
    // 0xA5 and master 0x0F.
    if (std::strlen(v) == 5 && hexDigit(v[0]) && hexDigit(v[1]) && v[2] == ':' && hexDigit(v[3]) && hexDigit(v[4])) {
      config.slaveMask = (uint8_t)(hexValue(v[0]) << 4 | hexValue(v[1]));
      config.masterMask = (uint8_t)(hexValue(v[3]) << 4 | hexValue(v[4]));
    } else {
      r.refuse("ZOTREL_PIC_MASKS", v, "must be two hex bytes, slave:master, as 00:00");
    }
  }
  r.text("ZOTREL_KEYS", config.keys);
  if (const char* v = r.value("ZOTREL_HARDCOPY")) {
    if (goodPattern(v)) config.hardcopy = v;
    else r.refuse("ZOTREL_HARDCOPY", v, "may hold one %d (the number) and %%, no other %");
  }
  r.text("ZOTREL_STATS", config.stats);
  if (const char* v = r.value("ZOTREL_RECORD_MAX"))
    if (!byteCount(v, config.recordMax))
      r.refuse("ZOTREL_RECORD_MAX", v, "must be a number of bytes, at least 1, optionally with K, M or G (as 2G)");
  if (const char* v = r.value("ZOTREL_TRIGGER")) {
    config.runsArmed = true;
    TriggerSource source = config.triggerSource;
    // The modem test is a range, so it relies on cts and dsr lying between dcd and ri in
    // TriggerSource.
    if (!triggerFrom(v, source, config.triggerSlope))
      r.refuse("ZOTREL_TRIGGER", v, "must be bus, dcd, cts, dsr, ri or gpio, optionally with :rise, :fall or :both");
    else if (source >= TriggerSource::dcd && source <= TriggerSource::ri && config.serial.empty())
      r.refuse("ZOTREL_TRIGGER", v, "a modem input of the serial port needs ZOTREL_SERIAL");
    else if (source == TriggerSource::gpio && !gpioTrigWired(config.gpio))
      r.refuse("ZOTREL_TRIGGER", v, "no line of ZOTREL_GPIO is wired as trig (as in /dev/gpiochip0:4=trig)");
    config.triggerSource = source;
  }
  if (const char* v = r.value("ZOTREL_BURST")) {
    config.runsArmed = true;
    uint64_t n = 0;
    // decimalNumber would take "5." even with no decimals, so a point is refused here. The limit
    // is the largest int32_t, which makes the cast below exact.
    if (std::strchr(v, '.') || !decimalNumber(v, 0, 2147483647, n) || n < 1)
      r.refuse("ZOTREL_BURST", v, "must be a count of cycles from 1 to 2147483647");
    else config.burstCount = int32_t(n);
  }
  if (const char* v = r.value("ZOTREL_TIMER_CATCHUP")) {
    uint64_t us = 0;
    // Three decimals turn milliseconds into whole microseconds: "1.5" becomes 1500, stored as
    // 1500000 ns.
    if (decimalNumber(v, 3, 1000000, us)) config.timerCatchupNs = us * 1000;
    else r.refuse("ZOTREL_TIMER_CATCHUP", v, "must be a number of milliseconds from 0 to 1000 (0 = never catch up)");
  }
  if (const char* v = r.value("ZOTREL_TIMER_SPIN")) {
    uint64_t us = 0;
    if (!std::strcmp(v, "auto")) config.timerSpin = TimerSpin::automatic;
    else if (!std::strcmp(v, "off")) config.timerSpin = TimerSpin::off;
    else if (decimalNumber(v, 0, 20000, us)) config.timerSpin = TimerSpin::fixed, config.timerSpinNs = us * 1000;
    else r.refuse("ZOTREL_TIMER_SPIN", v, "must be auto, off, or a margin in microseconds from 0 to 20000");
  }
  if (const char* v = r.value("ZOTREL_TIMER_CPU")) {
    uint64_t cpu = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The limit keeps the number inside the cpu_set_t that CPU_ISSET indexes, and the affinity
    // mask is asked for only once the number is good.
    bool known = decimalNumber(v, 0, CPU_SETSIZE - 1, cpu) && sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    if (known && CPU_ISSET(int(cpu), &allowed)) config.timerCpu = int(cpu);
    else r.refuse("ZOTREL_TIMER_CPU", v, "must be the number of a CPU this process may run on");
  }
  r.text("ZOTREL_SCPI", config.scpi);     // its endpoints are read by the remote host
  if (const char* v = r.value("ZOTREL_SCPI_IDLE")) {
    uint64_t ms = 0;
    // Seconds with three decimals become milliseconds: "2.5" gives 2500.
    if (decimalNumber(v, 3, 604800000, ms)) config.scpiIdleMs = ms;
    else r.refuse("ZOTREL_SCPI_IDLE", v, "must be a number of seconds from 0 to 604800 (0 = never close an idle client)");
  }
  if (const char* v = r.value("ZOTREL_ALLOW")) {
    std::string why;
    if (parseAddressList(v, config.allow, why) != 0)
      r.refuse("ZOTREL_ALLOW", v, (why + "; the form is addresses and prefixes, comma-separated, as 192.168.5.0/24,fd00::/8,::1").c_str());
  }
  if (const char* v = r.value("ZOTREL_MDNS")) {
    if (const char* fault = instanceNameFault(v)) r.refuse("ZOTREL_MDNS", v, (std::string("the instance name ") + fault).c_str());
    else config.mdnsName = v;
  }
  r.text("ZOTREL_HTTP", config.http);     // its endpoint is read by the web host
  if (const char* v = r.value("ZOTREL_HTTP_TOKEN")) {
    bool plain = std::strlen(v) >= 8 && std::strlen(v) <= 256;
    // These are the characters a URL query carries without escaping, so the token can stand as it
    // is in ?token=. The cast is needed because isalnum isn't defined for negative values.
    for (const char* c = v; plain && *c; ++c) plain = std::isalnum((unsigned char)*c) || *c == '-' || *c == '_' || *c == '.' || *c == '~';
    if (plain) config.httpToken = v;
    else r.refuse("ZOTREL_HTTP_TOKEN", v, "must be 8 to 256 letters, digits or - _ . ~");
  }
  if (const char* v = r.value("ZOTREL_CLOCK")) {
    if (std::string(v) == "realtime") config.clock = TimelineClock::realtime;
    else if (std::string(v) == "tai") config.clock = TimelineClock::tai;
    else r.refuse("ZOTREL_CLOCK", v, "must be realtime or tai");
  }
  if (const char* v = r.value("ZOTREL_LAN")) {
    std::string why;
    if (parseLanSetting(v, config.lanSetting, why) != 0) r.refuse("ZOTREL_LAN", v, why.c_str());
    else config.lan = true;
  }
  // the bus trigger is *TRG, which only a remote client sends: without one the run never comes
  if (!r.failed && config.runsArmed && config.triggerSource == TriggerSource::bus && config.scpi.empty())
    r.refuse("ZOTREL_TRIGGER", std::getenv("ZOTREL_TRIGGER"),
             "nothing can send the bus trigger: *TRG comes from a remote client, and ZOTREL_SCPI names no endpoint");
  return r.failed ? 1 : 0;
}
