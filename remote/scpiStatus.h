// SCPI's STATus subsystem: the OPERation and QUEStionable registers of the client, and PRESet.
#pragma once
#include "remote/scpiTable.h"

extern const ScpiTable scpiStatusTable;
