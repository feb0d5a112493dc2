// ZOTREL_SCPI: where the remote interface listens. "HOST:PORT" (an IPv4 address, [IPv6] or
// localhost), "unix:PATH" and "vxi11:HOST[:PORT]" (IPv4 or localhost; no port: the system
// chooses the core channel's), comma-separated.
#pragma once
#include <sys/socket.h>

#include <string>
#include <vector>

struct ScpiEndpoint {
  std::string      text;            // as written, for messages
  bool             unixSocket;
  bool             vxi11;           // a VXI-11 instrument: address is its core channel's (port 0: any)
  std::string      path;            // unix: the socket file
  sockaddr_storage address;         // TCP
  socklen_t        addressLength;
  bool             loopback;        // TCP on 127.0.0.0/8 or ::1: only this machine reaches it
};

int parseScpiEndpoints(const std::string& value, std::vector<ScpiEndpoint>& endpoints, std::string& why); // 0, or 1 with the reason
int openScpiEndpoint(const ScpiEndpoint& endpoint, int& fd, std::string& why);  // listening socket; 0, or 1 with the reason
