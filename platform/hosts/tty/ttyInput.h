// The key reader: a thread that blocks on standard input and decodes what arrives.
#pragma once
#include <vector>
#include "platform/hosts/tty/ttyKeys.h"

bool startTtyInput();                            // the thread runs; false if it could not start
void stopTtyInput();                             // the thread has ended
void takeTtyKeys(std::vector<TtyKeyEvent>& out); // the keys decoded since the last call, in order
void waitTtyInput(int ms);                       // until a key is waiting, wakeTtyInput came or ms passed
void wakeTtyInput();                             // async-signal-safe, from any thread: the wait returns
