// A python3 peer on 127.0.0.1 that serves one connection in one of the ways of
// peer.py, and reports the bytes it received.
#pragma once

#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared here so posix_spawn hands the test's own environment to python3.
extern char** environ;

namespace fixture {

// Each byte becomes two lowercase digits, high half first: "\r\n" (0x0D 0x0A) gives "0d0a".
inline std::string toHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    return hex;
}

inline std::string fromHex(const std::string& hex)
{
    std::string bytes;
    // Digits are read in pairs, so a final odd digit is dropped: "68690" gives "hi"; std::stoi
    // throws on a pair that is not hex.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class PythonPeer {
public:
    // mode and arguments as peer.py takes them; raw arguments are sent as hex.
    explicit PythonPeer(const std::vector<std::string>& arguments)
    {
        // peer.py is found beside this header through __FILE__, a path fixed when the test is
        // compiled.
        std::string script = (std::filesystem::path(__FILE__).parent_path() / "peer.py").string();
        std::vector<std::string> argv { "/usr/bin/python3", script };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, stdout becomes the pipe's write end and both original ends are closed.
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops its write end so that readLine sees end-of-file once the child exits,
        // rather than waiting for ever.
        close(ends[1]);
        output = ends[0];
        if (spawned != 0) {
            close(output);
            throw std::runtime_error("cannot start python3");
        }
        // The peer's first line is its port; an empty line means it ended before printing one.
        std::string first = readLine();
        if (first.empty())
            throw std::runtime_error("the peer did not start");
        port = std::stoi(first);
    }

    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    ~PythonPeer()
    {
        // child is 0 after Received has reaped the peer, so only a peer still running is killed.
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        close(output);
    }

    // Waits for the peer to end and gives the bytes it received.
    std::string Received()
    {
        // The second line is the hex of every byte the peer received, written when its connection
        // ends.
        std::string hex = readLine();
        int status = 0;
        waitpid(child, &status, 0);
        child = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("the peer failed");
        return fromHex(hex);
    }

    int port = 0;

private:
    std::string readLine()
    {
        std::string line;
        char c;
        // One byte at a time, so nothing past the newline is consumed; the newline itself is
        // dropped.
        while (read(output, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }

    pid_t child = 0;
    int output = -1;
};

} // namespace fixture
