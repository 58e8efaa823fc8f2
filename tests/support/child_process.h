// A server program that a test starts without a shell and stops by its process id when
// the test ends, with its output kept in a log file for the failure report.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fixture {

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + argv[0]);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // SIGTERM first, SIGKILL when it has not ended within two seconds.
    ~ChildProcess()
    {
        if (!Running())
            return;
        kill(pid, SIGTERM);
        for (int tries = 0; tries < 200; ++tries) {
            if (!Running())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    // False once it has ended (it is reaped then).
    bool Running()
    {
        if (pid == 0)
            return false;
        if (waitpid(pid, nullptr, WNOHANG) == 0)
            return true;
        pid = 0;
        return false;
    }

private:
    pid_t pid = 0;
};

} // namespace fixture
