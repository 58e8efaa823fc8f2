// A 1 GiB file parameter through the streaming writer and reader over a socket pair,
// saved to a file, beside the floor: the simplest C loop that does the same job (write
// on one end; read, then write to a file, on the other). Each iteration times both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "core/exceptions.h"
#include "net/buffered_socket.h"
#include "net/message_sink.h"
#include "net/message_source.h"
#include "net/socket.h"
#include "support/floor_counters.h"
#include "support/messages.h"
#include "support/temporary_directory.h"

namespace {

using fixture::TemporaryDirectory;

const CuLong kSize = 1 << 30;
// What the sending caller hands over at a time, and what the floor reads at a time (the
// reader's piece).
const std::size_t kSendPiece = 1 << 20;
const std::size_t kReadPiece = 65536;

const std::string& sendPiece()
{
    static const std::string piece = fixture::rawBytes(kSendPiece);
    return piece;
}

void connectedPair(int (&ends)[2])
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
}

// The streaming writer on one end, the reader saving the file on the other; the
// failure's text, empty when none.
std::wstring streamThroughMessages(const TemporaryDirectory& scratch)
{
    std::wstring sendFailure;
    std::wstring failure;
    int ends[2];
    connectedPair(ends);
    std::thread sender([&, end = ends[1]] {
        try {
            Util::BufferedSocket out(Util::Socket(end, Util::TypeUTF8), 16384);
            Util::MessageSource source(&out, L"Upload", 1, 0);
            source.AddFileParamHeader(L"big", L"big.bin", kSize);
            for (CuLong sent = 0; sent < kSize; sent += static_cast<CuLong>(kSendPiece))
                source.WriteParamData(sendPiece().data(), static_cast<CuLong>(kSendPiece));
        } catch (const Util::BaseException& e) {
            sendFailure = e.what();
        }
    });
    try {
        Util::Socket socket(ends[0], Util::TypeUTF8);
        Util::StreamBuffer in(socket, 16384);
        Util::MessageSink sink(&in, scratch.widePath().c_str());
    } catch (const Util::BaseException& e) {
        failure = e.what();
    }
    sender.join();
    return failure.empty() ? sendFailure : failure;
}

// The floor: write on one end; read, then write to a file, on the other.
void streamPlainly(const TemporaryDirectory& scratch)
{
    int ends[2];
    connectedPair(ends);
    std::thread sender([end = ends[1]] {
        for (CuLong sent = 0; sent < kSize;) {
            ssize_t n = write(end, sendPiece().data() + sent % kSendPiece, kSendPiece - sent % kSendPiece);
            if (n <= 0)
                break;
            sent += static_cast<CuLong>(n);
        }
        close(end);
    });
    int file = open((scratch.path() + "/floor.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    static char piece[kReadPiece];
    for (ssize_t n; (n = read(ends[0], piece, sizeof piece)) > 0;)
        if (write(file, piece, static_cast<std::size_t>(n)) != n)
            std::abort();
    close(file);
    close(ends[0]);
    sender.join();
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration times both, so the ratio holds for the machine's load of that run.
void streamingFile(benchmark::State& state)
{
    TemporaryDirectory scratch;
    double ours = 0;
    double floor = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::wstring failure = streamThroughMessages(scratch);
        double seconds = secondsSince(start);
        if (!failure.empty()) {
            state.SkipWithError(std::string(failure.begin(), failure.end()).c_str());
            break;
        }
        // A removed file's pages are dropped, not written back while the next run writes.
        std::filesystem::remove(scratch.path() + "/big.bin");
        auto floorStart = std::chrono::steady_clock::now();
        streamPlainly(scratch);
        floor += secondsSince(floorStart);
        std::filesystem::remove(scratch.path() + "/floor.bin");
        state.SetIterationTime(seconds);
        ours += seconds;
    }
    bench::reportBesideFloor(state, static_cast<double>(kSize), ours, floor);
}

} // namespace

BENCHMARK(streamingFile)
    ->Name("message/streaming_file_1GiB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
