// The IEEE 488.2 common commands (*IDN?, *RST, *CLS, *ESR?, *ESE, *SRE, *STB?, *OPC, *OPC?,
// *WAI, *TST?, *OPT?) and SCPI's SYSTem:ERRor, SYSTem:VERSion and the front panel's lock: what
// every instrument answers, apart from this one's own.
#pragma once
#include "remote/scpiTable.h"

extern const ScpiTable scpiCommonTable;
