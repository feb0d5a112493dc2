// Signals that end the program. Until the program opens its screen (initgraph), SIGTERM,
// SIGHUP and SIGINT end start-up at the next checkpoint: the exit handlers registered so far
// run, and the process then dies by that signal. After it they take their running meaning
// (an orderly quit, the break). The other signals whose default is to end the process
// (SIGQUIT, SIGUSR1, SIGALRM, ...) quit in order at any time and then die by themselves.
#pragma once

void noteEarlySignal(int sig);     // from a signal handler (async-signal-safe): ends start-up at the next checkpoint
void noteEndingSignal(int sig);    // from a signal handler (async-signal-safe): the process dies by sig once the exit handlers have run
void endIfSignalled();             // main flow, a checkpoint: a noted signal ends the program here
void startupOver();                // the screen opens: a checkpoint, then signals keep their running meaning
bool inStartup();                  // no startupOver yet
void dieByEndingSignal();          // the last exit handler: the noted signal's own death, once the others have run
