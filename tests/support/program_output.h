// Runs a reference program (coreutils, python3, bc) without a shell and returns what it
// printed on standard output, for tests that cross-check against it.
#pragma once

#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fixture {

// `input` reaches the program's standard input through an unlinked file, so a program
// that prints while it reads cannot block on a full pipe.
inline std::string ProgramOutput(const std::vector<std::string>& argv, const std::string& input = "")
{
    char inputPath[] = "/tmp/kit-program-input-XXXXXX";
    int inputFile = mkstemp(inputPath);
    if (inputFile < 0)
        throw std::runtime_error("cannot create the input file");
    unlink(inputPath);
    bool written = write(inputFile, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    if (!written || lseek(inputFile, 0, SEEK_SET) != 0) {
        close(inputFile);
        throw std::runtime_error("cannot write the input file");
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        close(inputFile);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFile, STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, inputFile);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child;
    int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(inputFile);
    close(pipeEnds[1]);
    std::string output;
    if (spawned == 0) {
        char piece[4096];
        ssize_t got;
        while ((got = read(pipeEnds[0], piece, sizeof piece)) > 0)
            output.append(piece, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("reference program failed: " + argv[0]);
    return output;
}

} // namespace fixture
