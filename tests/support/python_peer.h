// A python3 peer on 127.0.0.1 that serves one connection in one of the ways of
// peer.py (or of another script that speaks as it does: the port it listens on as its
// first line of output, the bytes it received in hex as its last), and reports the bytes
// it received.
#pragma once

#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/messages.h"

extern char** environ;

namespace fixture {

class PythonPeer {
public:
    // mode and arguments as peer.py takes them; input, when given, is its standard input.
    explicit PythonPeer(const std::vector<std::string>& arguments, const std::string& input = "")
        : PythonPeer((std::filesystem::path(__FILE__).parent_path() / "peer.py").string(), arguments, input)
    {
    }

    PythonPeer(const std::string& script, const std::vector<std::string>& arguments, const std::string& input)
    {
        std::vector<std::string> argv { "/usr/bin/python3", script };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        int ends[2];
        int inputEnds[2];
        if (pipe(ends) != 0 || pipe(inputEnds) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, inputEnds[0], STDIN_FILENO);
        for (int end : { ends[0], ends[1], inputEnds[0], inputEnds[1] })
            posix_spawn_file_actions_addclose(&actions, end);
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        close(inputEnds[0]);
        output = ends[0];
        if (spawned == 0) {
            std::size_t written = 0;
            while (written < input.size()) {
                ssize_t n = write(inputEnds[1], input.data() + written, input.size() - written);
                if (n <= 0)
                    break;
                written += static_cast<std::size_t>(n);
            }
        }
        close(inputEnds[1]);
        if (spawned != 0) {
            close(output);
            throw std::runtime_error("cannot start python3");
        }
        std::string first = ReadLine();
        if (first.empty())
            throw std::runtime_error("the peer did not start");
        port = std::stoi(first);
    }

    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    ~PythonPeer()
    {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        close(output);
    }

    // Waits for the peer to end and gives the bytes it received.
    std::string Received()
    {
        std::string hex = ReadLine();
        int status = 0;
        waitpid(child, &status, 0);
        child = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("the peer failed");
        return fromHex(hex);
    }

    // The next line the peer prints, such as a mode's notice of what it has done.
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (read(output, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }

    int port = 0;

private:
    pid_t child = 0;
    int output = -1;
};

} // namespace fixture
