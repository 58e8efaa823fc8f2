// vsftpd on a free port of 127.0.0.1 in active mode only, with its folders in the test's
// temporary directory: anonymous logins served as the test's own user, or (run as root)
// the logins of local users.
#pragma once

#include <filesystem>
#include <string>

#include "support/loopback_server.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace fixture {

class FtpServer {
public:
    enum Logins { Anonymous, LocalUsers };

    // Anonymous logins see the folder ftp/ and may store files there. Local users see
    // the folder that LocalRoot names; they need vsftpd's separation of privileges,
    // which only root can run (a server run as its launching user refuses them).
    // settings: further lines of vsftpd.conf, each ended by LF.
    FtpServer(const TemporaryDirectory& directory, Logins logins, const std::string& settings = "")
        : root(directory.path())
        , server([&](int port) { return commandLine(port, logins, settings); }, root + "/vsftpd.log")
    {
    }

    std::string AnonymousFolder() const { return root + "/ftp"; }
    std::string LocalRoot() const { return root + "/home"; }
    int Port() const { return server.port; }

private:
    std::vector<std::string> commandLine(int port, Logins logins, const std::string& settings) const
    {
        std::string config = "listen=YES\n"
                             "listen_address=127.0.0.1\n"
                             "listen_port="
            + std::to_string(port)
            + "\n"
              "background=NO\n"
              "connect_from_port_20=NO\n"
              "pasv_enable=NO\n"
              "seccomp_sandbox=NO\n"
              "write_enable=YES\n"
              "use_localtime=YES\n"
              "delay_failed_login=0\n"
              "delay_successful_login=0\n"
              "xferlog_enable=NO\n";
        if (logins == Anonymous) {
            std::filesystem::create_directories(AnonymousFolder());
            config += "run_as_launching_user=YES\n"
                      "anonymous_enable=YES\n"
                      "local_enable=NO\n"
                      "anon_upload_enable=YES\n"
                      "anon_umask=022\n"
                      "anon_root="
                + AnonymousFolder() + "\n";
        } else {
            std::filesystem::create_directories(LocalRoot());
            std::filesystem::create_directories(root + "/empty");
            config += "anonymous_enable=NO\n"
                      "local_enable=YES\n"
                      "local_umask=022\n"
                      "secure_chroot_dir="
                + root + "/empty\nlocal_root=" + LocalRoot() + "\n";
        }
        writeFileBytes(root + "/vsftpd.conf", config + settings);
        return { "/usr/sbin/vsftpd", root + "/vsftpd.conf" };
    }

    std::string root;
    LoopbackServer server;
};

} // namespace fixture
