// A real server (nginx, vsftpd) that a test runs on a free port of 127.0.0.1 with a
// configuration in the test's temporary directory.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"
#include "support/test_files.h"

namespace fixture {

// A port that nothing listens on right now; the system picks it.
inline int freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd == -1 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

inline bool accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Starts the program that the command line of a port names, on a fresh port, until one
// listens: another test may take the port between its choice and the server's bind.
class LoopbackServer {
public:
    using CommandLine = std::function<std::vector<std::string>(int port)>;

    LoopbackServer(const CommandLine& commandLine, const std::string& logPath)
        : log(logPath)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = freePort();
            process = std::make_unique<ChildProcess>(commandLine(port), logPath);
            // Up to 20 s: a server that lost the port ends at once, and one that starts
            // slowly on a busy machine gets the time it takes.
            for (int tries = 0; tries < 2000 && process->Running(); ++tries) {
                if (accepts(port))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            process.reset();
        }
        throw std::runtime_error("the server did not start:\n" + readFileBytes(log));
    }

    int port = 0;

private:
    std::string log;
    std::unique_ptr<ChildProcess> process;
};

} // namespace fixture
