// The instrument's identification as the LXI identification document and as a page for a
// person: the facts *IDN? gives, and the VISA resource string of each endpoint.
#pragma once
#include <string>
#include <vector>

struct WebIdentity {
  std::string manufacturer, model, serial, firmware;   // as *IDN? answers
  std::vector<std::string> resources;                  // TCPIP::HOST::INSTR, TCPIP::HOST::PORT::SOCKET
  std::string panel;                                   // the front panel's address: http://HOST:PORT/
};

std::string xmlEscaped(const std::string& text);      // & < > " ' as entities (HTML too)
std::string identificationXml(const WebIdentity& identity);
std::string welcomePage(const WebIdentity& identity);
