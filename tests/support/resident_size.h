// The process's resident size from /proc/self/status, and the reset of its peak, so a
// test can measure the peak of its own work.
#pragma once

#include <fstream>
#include <string>

namespace fixture {

// A field of /proc/self/status in KiB (such as "VmRSS" or "VmHWM"), -1 when missing.
inline long residentKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Linux resets the peak resident size (VmHWM) to the current one when 5 is written to
// clear_refs; false where that is refused.
inline bool resetResidentPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

} // namespace fixture
