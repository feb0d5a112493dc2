// What the program takes from the DOS runtime besides files: standard output
// (converted for the locale), the Ctrl-Break and critical-error hooks.
// atexit and exit are the C library's own: exit runs the program's handlers, last
// registered first, and then the platform's teardown, registered before all of them.
#pragma once

namespace dos {
int puts(const char* text);             // UTF-8 text and a line end to standard output
int printf(const char* format, ...);    // formatted text to standard output
int closeOutput();
void explain(const char* text);          // one English line on standard error beside a message of the program: "zotrel: text", control characters shown escaped                      // standard output flushed and closed: 0, or 1 when anything written to it failed (said on standard error)
}

void ctrlbrk(int (*handler)());                                   // Ctrl-C / Ctrl-Break: 0 from it ends the program
void harderr(int (*handler)(int errval, int ax, int bp, int si)); // critical (device) errors
void hardresume(int action);                                      // from the critical-error handler: 3 = fail the call
int  criticalError(int errval, int ax, int bp, int si);           // a device error: the handler's action (3 = fail; no handler: 3)

void deliverBreak();   // the keyboard poll found Ctrl-C/Ctrl-Break: run the ctrlbrk handler (none: exit 1)
