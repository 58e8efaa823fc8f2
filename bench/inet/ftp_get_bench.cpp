// An FTP fetch of 64 MiB from a local vsftpd into a file, a whole session of the client
// (login, TYPE, RETR, QUIT), beside curl fetching the same file from the same server in
// active mode, start to exit. Each iteration times both. The local name holds nothing, a
// file of 64 MiB, or a link to such a file, as the row says.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/exceptions.h"
#include "inet/ftp_client.h"
#include "io/stream.h"
#include "net/buffered_socket.h"
#include "support/floor_counters.h"
#include "support/ftp_server.h"
#include "support/program_output.h"
#include "support/random_bytes.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::FtpServer;
using fixture::ProgramOutput;
using fixture::randomBytes;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

const std::size_t kSize = std::size_t(64) << 20;

// The failure's text, empty when none.
std::wstring fetchWithTheClient(int port, const std::string& local)
{
    try {
        Util::FtpClient client;
        Util::BufferedSocket control(L"127.0.0.1", port, Util::TypeAscii, 16384);
        if (client.ReadResponseCode(control) != 220)
            return L"no greeting";
        client.User(control, nullptr, nullptr);
        client.WriteCommand(control, L"TYPE I");
        if (client.ReadResponseCode(control) != 200)
            return L"TYPE refused";
        std::wstring name(local.begin(), local.end());
        client.Get(control, name.c_str(), L"big.bin");
        client.Bye(control);
    } catch (const Util::BaseException& e) {
        return e.what();
    }
    return L"";
}

void fetchWithCurl(int port, const std::string& local)
{
    ProgramOutput({ "curl", "--silent", "--show-error", "--ftp-port", "127.0.0.1", "--disable-eprt",
        "--output", local, "ftp://127.0.0.1:" + std::to_string(port) + "/big.bin" });
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum Standing { kNothing, kFile, kLinkToFile };

void ftpGet(benchmark::State& state)
{
    TemporaryDirectory scratch;
    FtpServer server(scratch, FtpServer::Anonymous);
    std::string bytes = randomBytes(kSize);
    writeFileBytes(server.AnonymousFolder() + "/big.bin", bytes);
    std::string ours = scratch.path() + "/ours.bin";
    std::string theirs = scratch.path() + "/curl.bin";
    auto standing = static_cast<Standing>(state.range(0));
    // Each fetch leaves the file that the next one fetches over.
    if (standing != kNothing) {
        std::string file = standing == kFile ? ours : scratch.path() + "/target.bin";
        writeFileBytes(file, bytes);
        if (standing == kLinkToFile)
            std::filesystem::create_symlink(file, ours);
    }
    double ourTime = 0;
    double floorTime = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::wstring failure = fetchWithTheClient(server.Port(), ours);
        double seconds = secondsSince(start);
        if (!failure.empty() || std::filesystem::file_size(ours) != kSize) {
            state.SkipWithError(
                failure.empty() ? "short file" : std::string(failure.begin(), failure.end()).c_str());
            break;
        }
        // A removed file's pages are dropped, not written back while the next run writes.
        if (standing == kNothing)
            std::filesystem::remove(ours);
        auto floorStart = std::chrono::steady_clock::now();
        fetchWithCurl(server.Port(), theirs);
        floorTime += secondsSince(floorStart);
        std::filesystem::remove(theirs);
        state.SetIterationTime(seconds);
        ourTime += seconds;
    }
    bench::reportBesideFloor(state, static_cast<double>(kSize), ourTime, floorTime);
}

} // namespace

BENCHMARK(ftpGet)
    ->Name("ftp/get_64MiB_vs_curl")
    ->ArgName("over")
    ->Arg(kNothing)
    ->Arg(kFile)
    ->Arg(kLinkToFile)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

BENCHMARK_MAIN();
