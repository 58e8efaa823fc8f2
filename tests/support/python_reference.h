// Asks python3 for reference results: a script's standard output, byte for byte, so
// that a test compares with an outside implementation instead of restating its own.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/program_output.h"

namespace fixture {

inline const char* pythonPath() { return "/usr/bin/python3"; }

// Runs the script and returns what it wrote to standard output; a failing script
// fails the calling test.
inline std::string runPython(const std::string& script)
{
    try {
        return ProgramOutput({ pythonPath(), "-" }, script);
    } catch (const std::runtime_error& failure) {
        ADD_FAILURE() << failure.what() << " on:\n" << script;
        return {};
    }
}

} // namespace fixture
