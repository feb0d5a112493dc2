// What a page says over its WebSocket, judged alone: each text message becomes one SCPI message
// for the page's session (so that turns, limits and the front panel's lock apply as to every
// client), or is refused with the reason the page shows.
#pragma once
#include <string>
#include <string_view>

constexpr size_t pageMessageLimit = 256;   // longer: refused (no form of the page's is near it)

// tag: what the answer line is for, sent back before it ('G' the grid, 'E' an edit's error), 0: no answer
struct PageMessage {
  bool        ok = false;
  std::string scpi;           // ok: the message for the session
  char        tag = 0;
  std::string why;            // refused: the reason
};

// "K <key name>" a key, "G" the grid, "E <ch> <entry> <value>" a cell, "M <m>" the multiplier;
// look-only pages only ask
PageMessage parsePageMessage(std::string_view text, bool controls);
