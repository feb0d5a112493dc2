// The status line below the 80x25 screen, where the terminal has the rows for it.
#pragma once
#include <string>

std::string ttyStatusText();   // line levels, timer figures, sinks: at most 80 columns of ASCII
