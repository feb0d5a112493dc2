// The port log's text: every port access, one line each: "<ns> in|out <port> <value>", ns in
// decimal, port and value as two lower-case hex digits. Only text: no file, thread or lock.
#pragma once
#include <cstdint>
#include <string>

struct PortAccess {
  uint64_t ns;
  uint8_t  port;
  uint8_t  value;
  bool     out;
};

struct PortLogFormat {
  using Record = PortAccess;
  void add(const PortAccess& a, std::string& out) const;
  void end(uint64_t, std::string&) const {}
};
