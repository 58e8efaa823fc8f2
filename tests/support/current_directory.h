// A test fixture that runs the test in a directory of its choice and returns to the one
// before.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace fixture {

class CurrentDirectory : public ::testing::Test {
protected:
    CurrentDirectory()
        : previous(std::filesystem::current_path())
    {
    }
    ~CurrentDirectory() override { std::filesystem::current_path(previous); }

    void enter(const std::string& path) { ASSERT_EQ(chdir(path.c_str()), 0) << path; }

    std::filesystem::path previous;
};

} // namespace fixture
