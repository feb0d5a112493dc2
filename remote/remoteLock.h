// A VXI-11 link's lock over the other clients: while a link holds it, another client's command
// that changes anything fails (-200 for a socket client; a link's write is refused by its own
// thread, which asks the same question of the whole message) and queries still run.
#pragma once
#include <cstdint>
#include <string_view>

#include "remote/scpiParser.h"

bool scpiCommandChanges(const ScpiCommand& command);   // not a query, nor a command on the client's own status
bool scpiMessageChanges(std::string_view text);        // a command of its lines (LF between) changes anything
bool lockedOut(uint32_t client, const ScpiCommand& command);   // another client holds the lock and command changes anything
