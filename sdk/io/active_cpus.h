// The number of processors the platform reports, for sizing work to the machine.
#pragma once

#include "platform/long32.h"

// At least 1.
CuULong CuGetNumActiveCpus();
