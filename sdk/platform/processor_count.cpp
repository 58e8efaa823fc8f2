// The processor count from sysconf.
#include "platform/processor_count.h"

#include <unistd.h>

unsigned CuPlatformProcessorCount()
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; the caller runs on one processor at least.
    return count > 0 ? static_cast<unsigned>(count) : 1;
}
