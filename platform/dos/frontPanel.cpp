// The front panel's lock, as the remote link holds it.
#include "platform/dos/frontPanel.h"
#include "platform/control/panelLock.h"

bool frontPanelLocked() { return panelLocked(); }
