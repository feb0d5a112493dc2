// ZOTREL_PORTLOG: every port access, one line each: "<ns> in|out <port> <value>",
// ns in decimal, port and value as two lower-case hex digits. Buffered; written at teardown.
#pragma once
#include <atomic>
#include <string>
#include "platform/hosts/lines/fileOut.h"
#include "platform/lines.h"

class PortLogSink : public LineSink {  // a sink only to be finished with the others
 public:
  explicit PortLogSink(std::string path);
  int open(std::string& message);        // opens the file and starts logging; 0, or 1 with message
  const char* name() const override { return name_.c_str(); }
  void change(uint64_t, LineLevels, LineLevels) override {}
  void finish(uint64_t ns) override;     // stops logging, flushes, closes
  uint64_t failures() const override { return lostBytes_.load(std::memory_order_relaxed); }
  const char* state() const override { return failed_.load(std::memory_order_relaxed) ? "failed" : "ok"; }
  std::string report() const override;
  void begin() override;                 // start-up is over: the file gets what was logged so far
  void abandon(uint64_t) override { release(); }
  bool stopped() const override { return failed_.load(std::memory_order_relaxed); }
  void release();                        // a refused start-up: the file as it was found (removed only if made by us)
  void record(uint64_t ns, bool out, int port, uint8_t value);  // from the bus, either thread

 private:
  std::string path_;
  std::string name_;
  FileOut out_;
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  bool closed_ = false;
  std::atomic<uint64_t> lostBytes_{0};
  std::atomic<bool> failed_{false};
  void noteErrors();                     // under busy_
};
