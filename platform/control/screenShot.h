// shot: the screen as files, the composed picture beside the text layer's characters and attributes.
#pragma once
#include <string>

bool takeScreenShot(const std::string& path);          // PATH.png, PATH.txt, PATH.attr; false if a dump failed
void setWindowShot(bool (*shot)(const char* path));   // the window host: PATH.window.png beside them; null = none
