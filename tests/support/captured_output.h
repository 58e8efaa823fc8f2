// What a piece of code writes to standard output and standard error, captured for a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace fixture {

struct CapturedOutput {
    std::string out;
    std::string err;
};

template <class Action> CapturedOutput captured(Action action)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    CapturedOutput output;
    output.err = testing::internal::GetCapturedStderr();
    output.out = testing::internal::GetCapturedStdout();
    return output;
}

} // namespace fixture
