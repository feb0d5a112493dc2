// The IEEE 488.2 common commands (*IDN?, *RST, *CLS, *ESR?, *OPC?, *WAI) and SCPI's required
// SYSTem:ERRor and SYSTem:VERSion: what every instrument answers, apart from this one's own.
#pragma once
#include "remote/scpiTable.h"

extern const ScpiTable scpiCommonTable;
