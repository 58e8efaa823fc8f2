// An HTTP GET of 100 MiB from nginx on 127.0.0.1 into memory with the default body
// procedure, beside the floor: a plain C loop that sends the request and reads the whole
// response into one buffer grown by doubling with realloc. Each iteration times both and
// measures the peak resident size each adds, as a multiple of the body.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "inet/http_client.h"
#include "support/floor_counters.h"
#include "support/messages.h"
#include "support/nginx_server.h"
#include "support/resident_size.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::NginxServer;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

const std::size_t kSize = std::size_t(100) << 20;

struct Site {
    Site()
        : server(directory, "")
    {
        std::string piece = fixture::rawBytes(1 << 20);
        std::string file;
        file.reserve(kSize);
        while (file.size() < kSize)
            file += piece;
        writeFileBytes(server.HtmlFolder() + "/big.bin", file);
    }

    TemporaryDirectory directory;
    NginxServer server;
};

// The response's length in bytes, headers included; 0 on failure.
std::size_t getPlainly(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        std::abort();
    std::string request = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        std::abort();
    char* buffer = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;
    for (;;) {
        if (length == capacity) {
            capacity = capacity == 0 ? 65536 : capacity * 2;
            buffer = static_cast<char*>(std::realloc(buffer, capacity));
            if (buffer == nullptr)
                std::abort();
        }
        ssize_t n = recv(fd, buffer + length, capacity - length, 0);
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
    return length;
}

// The body's length; 0 on failure.
CuLong getWithClient(int port)
{
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    if (!client.Transact(L"127.0.0.1", port, L"/big.bin", 0))
        return 0;
    CuLong length = 0;
    benchmark::DoNotOptimize(client.GetResponseBody(&length));
    return length;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak resident size that f adds, in bytes, and its time.
template <class F> double measured(F f, double& peakBytes)
{
    fixture::resetResidentPeak();
    long startKiB = fixture::residentKiB("VmRSS");
    auto start = std::chrono::steady_clock::now();
    f();
    double seconds = secondsSince(start);
    peakBytes = std::max(peakBytes, 1024.0 * static_cast<double>(fixture::residentKiB("VmHWM") - startKiB));
    return seconds;
}

// Each iteration times both, so the ratio holds for the machine's load of that run.
void httpGet(benchmark::State& state)
{
    Site site;
    double ours = 0;
    double floor = 0;
    double oursPeak = 0;
    double floorPeak = 0;
    for (auto _ : state) {
        CuLong received = 0;
        double seconds = measured([&] { received = getWithClient(site.server.Port()); }, oursPeak);
        if (received != static_cast<CuLong>(kSize)) {
            state.SkipWithError("the client did not receive the whole body");
            break;
        }
        floor += measured([&] { getPlainly(site.server.Port()); }, floorPeak);
        state.SetIterationTime(seconds);
        ours += seconds;
    }
    bench::reportBesideFloor(state, static_cast<double>(kSize), ours, floor);
    state.counters["peak_x_body"] = oursPeak / static_cast<double>(kSize);
    state.counters["floor_peak_x_body"] = floorPeak / static_cast<double>(kSize);
}

} // namespace

BENCHMARK(httpGet)->Name("http/get_100MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
