// Bytes of every value in a fixed pseudo-random order, the same on every run.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace fixture {

inline std::string randomBytes(std::size_t size, unsigned seed = 1)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

} // namespace fixture
