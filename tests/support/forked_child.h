// Work run in a forked child, for what a test must not do to its own process (give up
// root, lower a limit) or cannot stop once started (a wait that may never end). The
// child is killed by its process id when it outlives the time given. A child that is to
// act as a second local user becomes nobody.
#pragma once

#include <chrono>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fixture {

// The ids of nobody and nogroup, which own what the second user makes.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Gives up root for good in this (forked) process: the permissions of files count then.
inline bool becomeNobody()
{
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        return false;
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) == 0
        && setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) == 0;
}

struct ChildReport {
    bool finished = false; // false: killed when the time was up
    std::string text; // what the work returned
};

inline ChildReport runInChild(const std::function<std::string()>& work, std::chrono::milliseconds limit)
{
    ChildReport report;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return report;
    pid_t child = fork();
    if (child == -1) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return report;
    }
    if (child == 0) {
        close(pipeEnds[0]);
        std::string text;
        try {
            text = work();
        } catch (...) {
            text = "the work threw";
        }
        for (std::size_t sent = 0; sent < text.size();) {
            ssize_t n = write(pipeEnds[1], text.data() + sent, text.size() - sent);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting { pipeEnds[0], POLLIN, 0 };
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            break;
        char piece[4096];
        ssize_t n = read(pipeEnds[0], piece, sizeof piece);
        if (n <= 0) {
            report.finished = true;
            break;
        }
        report.text.append(piece, static_cast<std::size_t>(n));
    }
    close(pipeEnds[0]);
    if (!report.finished)
        kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return report;
}

} // namespace fixture
