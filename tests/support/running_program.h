// A copy of a small program, run from its own file until the object goes (then killed by
// its process id), for tests of what the system does to a file that a program runs from.
#pragma once

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fixture {

class RunningProgram {
public:
    // Copies /bin/sleep to path, gives it owner and group, mode 0755, and runs it.
    RunningProgram(const std::string& path, uid_t owner, gid_t group)
    {
        std::filesystem::copy_file("/bin/sleep", path);
        if (chown(path.c_str(), owner, group) != 0 || chmod(path.c_str(), 0755) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Running once the file is busy for writing.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (int fd; (fd = open(path.c_str(), O_WRONLY | O_CLOEXEC)) >= 0 || errno != ETXTBSY;) {
            if (fd >= 0)
                close(fd);
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~RunningProgram()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Whether it runs still.
    bool Running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

private:
    pid_t pid = -1;
};

} // namespace fixture
