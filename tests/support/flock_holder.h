// Holds a BSD lock on a file through util-linux flock(1), from a process of its own,
// until released or destroyed: a lock this library did not take.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fixture {

class FlockHolder {
public:
    // kind is "-s" for a shared lock, "-x" for an exclusive one. Returns once held.
    FlockHolder(const std::string& path, const char* kind)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        // The shell says when flock holds the lock, then keeps it until its input ends.
        const char* args[] = { "flock", kind, path.c_str(), "sh", "-c", "echo held; read line", nullptr };
        int spawned = posix_spawnp(&mChild, "flock", &actions, nullptr, const_cast<char**>(args), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        mInput = toChild[1];
        std::string said;
        char c;
        while (spawned == 0 && said.size() < 5 && read(fromChild[0], &c, 1) == 1)
            said += c;
        close(fromChild[0]);
        if (spawned != 0 || said != "held\n") {
            release();
            throw std::runtime_error("flock did not take the lock on " + path);
        }
    }
    ~FlockHolder() { release(); }
    FlockHolder(const FlockHolder&) = delete;
    FlockHolder& operator=(const FlockHolder&) = delete;

    // Returns once flock has ended and the lock is free.
    void release()
    {
        if (mInput >= 0) {
            close(mInput);
            mInput = -1;
        }
        if (mChild > 0) {
            int status;
            waitpid(mChild, &status, 0);
            mChild = 0;
        }
    }

private:
    pid_t mChild = 0;
    int mInput = -1;
};

} // namespace fixture
