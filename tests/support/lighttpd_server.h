// lighttpd on a free port of 127.0.0.1 in its default configuration (strict request
// parsing included), serving the folder html/ of the test's temporary directory. It runs
// in the foreground as the test's own user and is stopped by its id.
#pragma once

#include <filesystem>
#include <string>

#include "support/loopback_server.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace fixture {

class LighttpdServer {
public:
    explicit LighttpdServer(const TemporaryDirectory& directory)
        : root(directory.path())
        , server([&](int port) { return commandLine(port); }, root + "/lighttpd.log")
    {
    }

    std::string HtmlFolder() const { return root + "/html"; }
    int Port() const { return server.port; }

private:
    // Only where it runs and what it serves are set: everything else is as shipped.
    std::vector<std::string> commandLine(int port) const
    {
        std::filesystem::create_directories(HtmlFolder());
        writeFileBytes(root + "/lighttpd.conf",
            "server.document-root = \"" + HtmlFolder() + "\"\n" + "server.bind = \"127.0.0.1\"\n"
                + "server.port = " + std::to_string(port) + "\n" + "server.errorlog = \"" + root
                + "/lighttpd.log\"\n");
        return { "/usr/sbin/lighttpd", "-D", "-f", root + "/lighttpd.conf", "-m", "/usr/lib/lighttpd" };
    }

    std::string root;
    LoopbackServer server;
};

} // namespace fixture
