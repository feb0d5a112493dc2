// The platform's settings, all from the environment; the command line is the program's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/control/runControl.h"
#include "platform/control/timeline.h"
#include "platform/hosts/remote/lanListener.h"
#include "platform/hosts/timer/timerOptions.h"
#include "platform/support/addressList.h"

enum class Display { automatic, sdl, tty, none };

struct Config {
  Display     display = Display::automatic; // ZOTREL_DISPLAY
  int         scale = 0;                    // ZOTREL_SCALE; 0: the largest whole factor that fits the display, scaleFit: fit
  std::string serial;                       // ZOTREL_SERIAL: tty device, RTS/DTR follow 0x32
  std::string parport;                      // ZOTREL_PARPORT: ppdev device, data lines follow 0x40
  std::string gpio;                         // ZOTREL_GPIO: /dev/gpiochipN:offset=line,...
  std::string vcd;                          // ZOTREL_VCD: Value Change Dump file
  int         vcdStepNs = 1000;             // ZOTREL_VCD_TIMESCALE: 1ns, 10ns, 100ns or 1us (the default)
  bool        vcdGtkw = false;              // ZOTREL_VCD_GTKW=1: a GTKWave save file beside the recording
  std::string portLog;                      // ZOTREL_PORTLOG: every port access
  bool        timerClock19968 = false;      // ZOTREL_TIMER_CLOCK=1.9968 (BIOS 0501h bit 7)
  uint8_t     slaveMask = 0;                // ZOTREL_PIC_MASKS SS:MM
  uint8_t     masterMask = 0;
  std::string keys;                         // ZOTREL_KEYS: key script
  std::string hardcopy = "zotrel-copy-%d.png"; // ZOTREL_HARDCOPY
  std::string stats;                        // ZOTREL_STATS: timer figures as JSON at exit
  uint64_t    recordMax = 0;                // ZOTREL_RECORD_MAX: the most bytes of each recording; 0 = no limit
  bool        runsArmed = false;            // ZOTREL_TRIGGER or ZOTREL_BURST: start armed, armed again after every run
  TriggerSource triggerSource = TriggerSource::immediate; // ZOTREL_TRIGGER bus, dcd, cts, dsr, ri, gpio
  TriggerSlope  triggerSlope = TriggerSlope::positive;    // ...:rise, :fall, :both
  int32_t     burstCount = burstEndless;    // ZOTREL_BURST: cycles per run
  uint64_t    timerCatchupNs = 1000000;     // ZOTREL_TIMER_CATCHUP (ms): overdue ticks within it run at once; 0 = never
  TimerSpin   timerSpin = TimerSpin::automatic; // ZOTREL_TIMER_SPIN: auto, off, or a fixed margin
  uint64_t    timerSpinNs = 0;              //   the fixed margin (given in µs)
  int         timerCpu = -1;                // ZOTREL_TIMER_CPU: the CPU the timer thread is pinned to; -1 = any
  std::string scpi;                         // ZOTREL_SCPI: remote-control endpoints, HOST:PORT and unix:PATH
  uint64_t    scpiIdleMs = 600000;          // ZOTREL_SCPI_IDLE (s): a client without a message for so long is closed; 0 = never
  std::vector<AddressPrefix> allow;         // ZOTREL_ALLOW: the peers a network endpoint admits; empty: any
  std::string mdnsName;                     // ZOTREL_MDNS: the instance name announced through Avahi; empty: none
  std::string http;                         // ZOTREL_HTTP: the web panel's HOST:PORT; empty: none
  std::string httpToken;                    // ZOTREL_HTTP_TOKEN: a page opened with ?token=<it> controls from anywhere
  TimelineClock clock = TimelineClock::realtime; // ZOTREL_CLOCK: realtime or tai, the timeline's clock
  bool        lan = false;                  // ZOTREL_LAN set: the LXI event group joined
  LanSetting  lanSetting;                   //   its group, port, domain and interface
};

// Fills config from the environment; on a bad value returns 1 with a one-line message.
int parseConfig(Config& config, std::string& message);
bool byteCount(const char* text, uint64_t& bytes);   // "4096", "64K", "100M", "2G" (K = 1024); at least 1
