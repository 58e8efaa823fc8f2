// The number of processors: the stand-in for what the Mac OS X multiprocessing services
// reported.
#pragma once

// The processors online, at least 1.
unsigned CuPlatformProcessorCount();
