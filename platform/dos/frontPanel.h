// The front panel as the program sees it: whether a remote client has locked it.
#pragma once

bool frontPanelLocked();   // the keys that change the table or quit do nothing while it holds
