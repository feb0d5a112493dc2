// The main flow's pump: what a keyboard poll that finds no key does. Every so many polls (every
// poll in timer mode) the coarse clock decides whether the host takes its input; a poll that
// finds the screen as the poll before left it is idle: there the picture is presented, the idle
// workers (the key script, the remote sessions) run, and in timer mode the flow sleeps.
#pragma once

struct IdleWorker {
  bool (*hasWork)();                 // cheap: something for this worker at the next idle poll
  void (*run)();                     // main flow: do it (keys it posts are read at once)
  bool waitAfter;                    // timer mode: the same idle poll may still sleep after it ran
};

void installIdlePump();                       // boot: the keyboard's pump is this one
void addIdleWorker(const IdleWorker* worker); // boot: run at idle polls, in the order added
void resetIdlePump();                         // tests: no workers, nothing wanted, as at start
