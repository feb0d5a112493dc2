// Every port access the machine makes, in order, for tests that check the described port order.
#pragma once
#include <cstdint>
#include <vector>

struct Access {
  bool    out;
  int     port;
  uint8_t value;
  bool operator==(const Access&) const = default;
};

inline std::vector<Access> accesses;                                             // what setPortLog(record) saw
inline void record(uint64_t, bool out, int port, uint8_t value) { accesses.push_back({out, port, value}); }
