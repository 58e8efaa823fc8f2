// The replies the benchmarks read: the sizes and shapes of the work in the README's
// table, built the same way for the clients' runs and for the in-memory readings.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline std::string header() { return "QMSG2.0 reply 1.0\n"; }

// One short result: the whole exchange is start-up, connection and a few lines.
inline std::string translateReply()
{
    return header() + "result:/Library/Caches/Vistaloom/123/456/1234567890_0987654321_0.jpg\n:\n";
}

// A preview listing of 1.5 million cache paths, 54 MB, as one block.
inline std::string previewListing()
{
    std::string listing;
    listing.reserve(54000000);
    char line[64];
    for (int i = 0; i < 1500000; ++i) {
        int n = std::snprintf(line, sizeof line, "/c/%03d/%03d/%010d_%07d_0.jpg\n", i % 1000, i / 1000 % 1000,
            i, (i * 7) % 10000000);
        listing.append(line, static_cast<std::size_t>(n));
    }
    return listing;
}

inline std::string previewReply()
{
    std::string listing = previewListing();
    return header() + "PreviewClearCacheListParam@" + std::to_string(listing.size()) + "\n" + listing + ":\n";
}

// A result text of 20 MB: a path of short components.
inline std::string bigResult()
{
    std::string path = "/";
    while (path.size() < 20000000)
        path += "dir0123456789/";
    return path + "x.jpg";
}

inline std::string bigResultReply() { return header() + "result:" + bigResult() + "\n:\n"; }

// 300 000 text parameters, 16 MB, after the two that cache-tool reads.
inline std::string manyParametersReply()
{
    std::string reply = header() + "ClearCacheCountParam:1\nClearCachePixlocList:\n";
    reply.reserve(16500000);
    char line[96];
    for (int i = 0; i < 300000; ++i) {
        int n = std::snprintf(line, sizeof line, "p%06d:vl://host/img/%06d/some/longer/path.jpg\n", i, i);
        reply.append(line, static_cast<std::size_t>(n));
    }
    return reply + ":\n";
}

} // namespace bench
