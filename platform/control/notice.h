// What the platform tells the user beside the program's own screen: a hard copy that failed,
// a recording that stopped, a table rescued after a failed save. A notice is shown by the
// host (the terminal's status line, the window's monitor) and written to standard error.
#pragma once
#include <string>

void        postNotice(const std::string& text);  // main flow; standard error at once, or at exit while held
void        logNotice(const std::string& text);   // what the host shows its own way (a stopped sink): standard error at once unless held
std::string latestNotice();                       // what the host shows first, or empty
void        holdNotices(bool hold);               // the terminal host: standard error is its screen until it closes
void        flushNotices();                       // after the host has closed: the held ones, in order
void        resetNotices();                       // tests
