// The main flow as boot wires it: the key buffer empty, its pump installed with the key script
// and the remote sessions as idle workers, nothing pending, nobody told of anything.
#pragma once
#include "platform/control/idlePump.h"
#include "platform/control/keyscript.h"
#include "platform/control/remote.h"
#include "platform/control/sinkNews.h"
#include "platform/machine/keyboard.h"

inline void resetMainFlow() {
  resetKeyboard();
  stopKeyScript();
  resetIdlePump();
  resetSinkNews();
  installIdlePump();
  addIdleWorker(&keyScriptWorker);
  addIdleWorker(&remoteWorker);
  addIdleWorker(&remoteWaitWorker);
}
