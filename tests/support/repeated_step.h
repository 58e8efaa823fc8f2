// A step repeated again and again in a forked child, as a second local user (nobody)
// where asked, for as long as a race test needs it however slow the machine: until the
// object goes, when the child is killed by its process id, or until the test's process
// ends, when the kernel kills it. The object is made once the child has taken its first
// step, so that no try of the test runs before the race does.
#pragma once

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/forked_child.h"

namespace fixture {

class RepeatedStep {
public:
    // A step that returns false ends the child, and Running() tells it.
    RepeatedStep(const std::function<bool()>& step, bool asNobody)
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_t parent = getpid();
        mPid = fork();
        if (mPid == 0) {
            close(ready[0]);
            // Set after the change of user, which clears it.
            if ((asNobody && !becomeNobody()) || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent
                || !step())
                _exit(1);
            (void)!write(ready[1], "r", 1);
            close(ready[1]);
            while (step()) { }
            _exit(1);
        }
        close(ready[1]);
        if (mPid > 0) {
            // A child that failed before its first step closes the pipe unwritten.
            pollfd waiting { ready[0], POLLIN, 0 };
            char byte;
            if (poll(&waiting, 1, 60000) != 1 || read(ready[0], &byte, 1) != 1)
                Running();
        }
        close(ready[0]);
    }
    ~RepeatedStep()
    {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    RepeatedStep(const RepeatedStep&) = delete;
    RepeatedStep& operator=(const RepeatedStep&) = delete;

    // False once the child has ended (reaped here): a step failed, or the child could not
    // become nobody.
    bool Running()
    {
        if (mPid > 0 && waitpid(mPid, nullptr, WNOHANG) != 0)
            mPid = -1;
        return mPid > 0;
    }

private:
    pid_t mPid = -1;
};

} // namespace fixture
