// An orderly quit clears the text screen before it exits; a failing exit leaves its message
// there. Once the host has closed (the normal terminal screen back, the window gone), the
// person still gets to read it on standard output.
#pragma once

void printLastMessage();             // host closing: what a failing exit left on the text layer, to standard output
void dropLastMessage();              // an end that is not the program's (the display lost): the screen holds no message
