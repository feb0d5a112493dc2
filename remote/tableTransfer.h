// A page's upload and download of the table: the data file's bytes in memory, read by the same
// reader MMEM:LOAD uses (all or nothing) and written in the format MMEM:STOR writes.
#pragma once
#include <string>
#include "pattern/dataFile.h"

int         loadTableBytes(const std::string& bytes, std::string& detail);  // 0, or the error (-250) with its detail; the table untouched then
std::string tableFileBytes();                                               // the table now, CR LF lines, as a data file holds it
void        takeTableImage(const PatternImage& image);                       // a file read whole into the table (MMEM:LOAD's too): the multiplier, the entries, the screen redrawn
