// The mapping that holds an address, from /proc/self/smaps: its range, and whether it is
// advised for 2 MiB pages, so a test can see what a block's mapping became.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace fixture {

struct Mapping {
    std::uintptr_t start = 0; // 0 and 0: no mapping holds the address
    std::uintptr_t end = 0;
    bool advised = false; // "hg" among its flags
};

inline Mapping mappingOf(const void* address)
{
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    Mapping found;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0;
        unsigned long end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(':') > line.find(' ')) {
            inside = start <= at && at < end;
            if (inside)
                found = { start, end, false };
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.advised = (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return found;
}

} // namespace fixture
