// The processor count, asked of the platform layer.
#include "io/active_cpus.h"

#include "platform/processor_count.h"

CuULong CuGetNumActiveCpus() { return CuPlatformProcessorCount(); }
