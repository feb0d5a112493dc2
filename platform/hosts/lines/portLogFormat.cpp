// The port log's text.
#include "platform/hosts/lines/portLogFormat.h"
#include "platform/hosts/lines/decimalText.h"

void PortLogFormat::add(const PortAccess& a, std::string& out) const {
  static const char hex[] = "0123456789abcdef";
  appendDecimal(out, a.ns);
  out += a.out ? " out " : " in ";
  const char tail[] = {hex[a.port >> 4], hex[a.port & 0xF], ' ', hex[a.value >> 4], hex[a.value & 0xF], '\n'};
  out.append(tail, sizeof tail);
}
