// What the program's text files were, for the platform to tell the user: the data files read
// and the file saved.
#pragma once
#include <string>

std::string textFilesRead();   // full paths of the files opened "rt" so far, ", " between; empty: none
const char* textFileSaved();   // full path of the last "wt" file put in place, or null
