// Headless: nothing shown; keys only from the key script.
#pragma once
#include "platform/machine/host.h"
const Host* noneHost();
