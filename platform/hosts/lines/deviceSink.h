// What the serial, parallel and GPIO sinks share: open at start-up, act only on a change of
// their own lines, count what a failing device lost, reopen it now and then, report at exit.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include "platform/machine/lines.h"

class DeviceSink : public LineSink {
 public:
  DeviceSink(const char* variable, std::string device);
  const char* name() const override { return name_.c_str(); }     // "ZOTREL_SERIAL /dev/ttyUSB0"
  void change(uint64_t ns, LineLevels before, LineLevels now) override;
  void finish(uint64_t ns) override;
  uint64_t failures() const override { return lost_.load(std::memory_order_relaxed); }
  const char* state() const override;                               // ok, down, back, closed
  int open(std::string& message);        // start-up: 0, or 1 with "VAR: device: reason"
  void release();                        // a refused start-up: close without touching a line
  std::string report() const override;            // what was lost, one line; empty when nothing was
  static constexpr uint64_t retryNs = 1000000000;  // a failed device is tried again once a second

 protected:
  virtual uint64_t wanted(LineLevels now) const = 0;  // this device's lines for these levels
  virtual int  attach(uint64_t want) = 0;              // open and claim; 0, or -1 with errno
  virtual int  apply(uint64_t want) = 0;               // one kernel call for every changed line
  virtual void detach(bool orderly) = 0;               // release (orderly) and close
  virtual const char* hint(int error) const { (void)error; return nullptr; }  // words for a refusal

  const char* variable_;
  std::string device_;
  int fd_ = -1;
  uint64_t applied_ = 0;       // what the device shows, when known
  bool appliedKnown_ = false;

 private:
  void failed(uint64_t ns, int error);
  bool reattach(uint64_t ns);

  std::string name_;
  uint64_t lastWanted_ = 0;
  uint64_t nextRetryNs_ = 0;
  int lastError_ = 0;           // why the device failed last
  int reopenError_ = 0;         // why it would not open again
  std::atomic<int> state_{0};  // 0 ok, 1 down, 2 back after a failure, 3 closed
  std::atomic<uint64_t> lost_{0};
  uint64_t deviceFailures_ = 0;
  uint64_t reopens_ = 0;
  bool downAtExit_ = false;
};
