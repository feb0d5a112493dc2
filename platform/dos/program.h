// The program the machine runs; boot calls it once the machine is set up.
#pragma once
int zotrelMain(int argc, char** argv);
