// What a host gives the machine: a place to show the screen, keys, a way to wait.
// Exactly one host is chosen by boot before the program starts.
#pragma once
#include <cstdint>

struct Host {
  const char* name;                  // "sdl", "tty", "none"
  int     (*open)();                 // initgraph: 0 shown, -1 cannot present graphics
  void    (*takeInput)();            // from the keyboard poll, every few ms: keys and events in, nothing drawn
  void    (*wait)(int ms);           // timer mode: sleep until input arrives or ms pass
  void    (*close)();                // teardown: put the terminal or window back
  void    (*emergencyRestore)();     // from a crash signal: async-signal-safe restore, or null
  uint8_t (*shiftState)();           // live SHIFT/CTRL for bioskey(2), or null: that of the last key
  void    (*present)();              // picture out: at an idle poll (nothing drawn since the one before),
                                     // or when a redraw has kept the screen busy for 100 ms; or null
  void    (*wake)();                 // async-signal-safe: a wait in progress (or the next one) returns at once; or null
};

void        setHost(const Host* host);   // boot, before the program starts
const Host* currentHost();               // never null once boot ran
[[noreturn]] void hostLost(const char* why);                 // the host's display is gone: the program ends in order, exit 1
void        setHostLostEnd(void (*end)(const char* why));     // boot: how that end is made (idle levels, message, exit)
