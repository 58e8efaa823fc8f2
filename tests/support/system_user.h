// A local user with a random password, made with useradd for one test and removed with
// userdel when it ends; only root can make one. Its shell is /bin/sh because the FTP
// server's PAM stack admits only shells listed in /etc/shells.
#pragma once

#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "support/program_output.h"

namespace fixture {

class SystemUser {
public:
    explicit SystemUser(const std::string& home)
        : name("kitftp" + std::to_string(getpid()))
        , password(randomText())
    {
        ProgramOutput({ "/usr/sbin/useradd", "-M", "-d", home, "-s", "/bin/sh", name });
        try {
            ProgramOutput({ "/usr/sbin/chpasswd" }, name + ":" + password + "\n");
            const passwd* entry = getpwnam(name.c_str());
            if (entry == nullptr)
                throw std::runtime_error("useradd made no user");
            uid = entry->pw_uid;
            gid = entry->pw_gid;
        } catch (...) {
            remove();
            throw;
        }
    }

    SystemUser(const SystemUser&) = delete;
    SystemUser& operator=(const SystemUser&) = delete;

    ~SystemUser() { remove(); }

    const std::string name;
    const std::string password;
    uid_t uid = 0;
    gid_t gid = 0;

private:
    static std::string randomText()
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::string text;
        for (int i = 0; i < 16; ++i)
            text += "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[random.get() % 62];
        return text;
    }

    void remove()
    {
        try {
            ProgramOutput({ "/usr/sbin/userdel", "-f", name });
        } catch (const std::runtime_error&) {
            // Nothing more can be done here; the name carries the process id.
        }
    }
};

} // namespace fixture
