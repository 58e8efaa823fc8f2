// nginx on a free port of 127.0.0.1, serving the folder html/ of the test's temporary
// directory with the test's own locations. It runs as one process of the test's own
// user (no master, no daemon), so it reads the private folder and is stopped by its id.
#pragma once

#include <filesystem>
#include <string>

#include "support/loopback_server.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace fixture {

class NginxServer {
public:
    // locations: directives of the server block, in which "@PORT@" stands for the port.
    NginxServer(const TemporaryDirectory& directory, const std::string& locations)
        : root(directory.path())
        , server([&](int port) { return commandLine(port, locations); }, root + "/nginx.log")
    {
    }

    std::string HtmlFolder() const { return root + "/html"; }
    int Port() const { return server.port; }

private:
    std::vector<std::string> commandLine(int port, std::string locations) const
    {
        for (std::size_t at; (at = locations.find("@PORT@")) != std::string::npos;)
            locations.replace(at, 6, std::to_string(port));
        std::filesystem::create_directories(HtmlFolder());
        std::string config = "daemon off;\n"
                             "master_process off;\n"
                             "pid "
            + root
            + "/nginx.pid;\n"
              "error_log "
            + root
            + "/nginx.log;\n"
              "events { worker_connections 64; }\n"
              "http {\n"
              "  access_log off;\n"
              "  default_type application/octet-stream;\n";
        for (const char* kind : { "client_body", "proxy", "fastcgi", "uwsgi", "scgi" })
            config += std::string("  ") + kind + "_temp_path " + root + "/" + kind + ";\n";
        config += "  server {\n"
                  "    listen 127.0.0.1:"
            + std::to_string(port) + ";\n    root " + HtmlFolder() + ";\n" + locations + "\n  }\n}\n";
        writeFileBytes(root + "/nginx.conf", config);
        return { "/usr/sbin/nginx", "-p", root + "/", "-c", root + "/nginx.conf", "-e", root + "/nginx.log" };
    }

    std::string root;
    LoopbackServer server;
};

} // namespace fixture
