// Ctrl-Break, critical errors, COPY (05h) and STOP (06h) while the program runs.
#pragma once
#include <cstdint>
#include "platform/dos/vectors.h"

extern InterruptHandler savedCopyVector;
extern InterruptHandler savedStopVector;

void    installConsoleHooks();
void    restoreConsoleHooks();              // exit handler
int     breakHandler();                     // always 1: the program goes on
int     criticalErrorHandler(int errval, int ax, int bp, int si); // fails the call, never prompts
void    copyKeyHook();                      // outputs held off while the COPY handler runs
void    stopKeyHook();                      // nothing
