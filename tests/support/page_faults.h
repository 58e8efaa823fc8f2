// The page faults a test's own thread takes, and whether the kernel gives 2 MiB pages to
// memory advised for them, so a test can tell memory touched in 2 MiB pages from 4 KiB ones.
#pragma once

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace fixture {

// The faults this thread has taken that needed no reading from disk.
inline long minorFaultsOfThisThread()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// True when transparent huge pages serve advised memory ("always" or "madvise") and a
// fault there compacts memory for a 2 MiB page rather than falling back at once.
inline bool kernelGivesHugePagesOnAdvice()
{
    auto setting = [](const std::string& name) {
        std::ifstream file("/sys/kernel/mm/transparent_hugepage/" + name);
        std::string line;
        std::getline(file, line);
        return line;
    };
    std::string enabled = setting("enabled");
    std::string defrag = setting("defrag");
    bool served
        = enabled.find("[always]") != std::string::npos || enabled.find("[madvise]") != std::string::npos;
    bool compacted = defrag.find("[always]") != std::string::npos
        || defrag.find("[madvise]") != std::string::npos
        || defrag.find("[defer+madvise]") != std::string::npos;
    return served && compacted;
}

} // namespace fixture
