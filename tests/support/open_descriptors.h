// How many descriptors the process holds, for tests that show nothing was left open.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace fixture {

inline std::size_t openDescriptors()
{
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

} // namespace fixture
