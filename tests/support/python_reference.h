// Asks python3 for reference results: a script's standard output, byte for byte, so
// that a test compares with an outside implementation instead of restating its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace reference {

inline const char* pythonPath() { return "/usr/bin/python3"; }

// Runs the script and returns what it wrote to standard output; a failing script
// fails the calling test.
inline std::string runPython(const std::string& script)
{
    char path[] = "/tmp/kit-reference-XXXXXX.py";
    int fd = mkstemps(path, 3);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create a script file";
        return {};
    }
    bool written = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
    close(fd);
    std::string output;
    if (written) {
        std::string command = std::string(pythonPath()) + " " + path;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe != nullptr) {
            char piece[65536];
            std::size_t got;
            while ((got = std::fread(piece, 1, sizeof piece, pipe)) > 0)
                output.append(piece, got);
            int status = pclose(pipe);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ADD_FAILURE() << "python3 failed on:\n" << script;
        } else {
            ADD_FAILURE() << "cannot start " << pythonPath();
        }
    } else {
        ADD_FAILURE() << "cannot write the script file";
    }
    unlink(path);
    return output;
}

} // namespace reference
