// ZOTREL_HTTP: the web front panel. A listener of civetweb's (its own threads) serves the page,
// the identification and the downloads; each open page is a remote client of the link
// (platform/control/remote.h) with a slot of its own, and gets the screen and the line monitor
// as they change, drawn once on the editor's flow for all pages, and sent by a thread of its own
// so that a page that does not read holds up nobody.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/control/idlePump.h"
#include "platform/hosts/web/webIdentity.h"

struct WebEndpoint {          // a SCPI endpoint as the identification names it
  std::string host;           // the address; empty: any address (the page's own host is named)
  int         port;           // the socket's port (ignored for an instrument)
  bool        instrument;     // VXI-11: TCPIP::HOST::INSTR
};

struct WebSettings {
  std::string              listen;       // ZOTREL_HTTP, checked
  std::string              token;        // ZOTREL_HTTP_TOKEN: a page opened with ?token=<it> controls from anywhere
  WebIdentity              identity;     // resources and panel filled in per request
  std::vector<WebEndpoint> endpoints;
  std::string              recording;    // ZOTREL_VCD, when a file: /recording.vcd
};

constexpr size_t webUploadLimit = 64 * 1024;   // a data file is a few kB

int  checkWebEndpoint(const std::string& value, std::string& message);   // boot: 0, or 1 with a message naming ZOTREL_HTTP
int  startWebPanel(const WebSettings& settings, std::string& message);   // listening and serving; 0, or 1 with the reason
void stopWebPanel();                                                      // teardown: pages closed, threads joined
int  webPort();                                                           // the port listened on (0 when off)
void setWebTableVersion(uint64_t (*version)());   // boot: a number that changes whenever the table or the multiplier does
extern const IdleWorker webPanelWorker;   // boot gives it to the idle pump: the picture and status for open pages

// the editor's flow and the server meet here (webPanel.cpp, webServer.cpp)
void noteWebPages(int delta);             // a page opened (+1) or went (-1)
