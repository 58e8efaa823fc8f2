// Reading messages from memory, beside the floor of the same bytes: a memchr split into
// lines, with the raw bytes of a block copied out. Each iteration times both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "io/mem_stream.h"
#include "io/stream_buffer.h"
#include "net/message.h"
#include "support/floor_counters.h"
#include "support/replies.h"

namespace {

// Splits the reply into lines with memchr; a line "name@length" is followed by that many
// raw bytes, copied out as the reader copies a block. What it found, so none of it is
// optimised away.
std::size_t memchrSplit(const std::string& reply)
{
    const char* at = reply.data();
    const char* end = at + reply.size();
    std::size_t found = 0;
    while (at < end) {
        const char* lineEnd
            = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (lineEnd == nullptr)
            lineEnd = end;
        const char* separator
            = static_cast<const char*>(std::memchr(at, ':', static_cast<std::size_t>(lineEnd - at)));
        if (separator == nullptr) {
            const char* length
                = static_cast<const char*>(std::memchr(at, '@', static_cast<std::size_t>(lineEnd - at)));
            if (length != nullptr) {
                std::size_t n = std::strtoul(length + 1, nullptr, 10);
                char* copy = static_cast<char*>(std::malloc(n));
                std::memcpy(copy, lineEnd + 1, n);
                found += static_cast<std::size_t>(copy[n - 1]);
                std::free(copy);
                lineEnd += n;
            }
        }
        ++found;
        at = lineEnd + 1;
    }
    return found;
}

void readMessages(benchmark::State& state, const std::string& reply)
{
    Util::MemStream stream(reinterpret_cast<const unsigned char*>(reply.data()), reply.size(),
        Util::MemStream::ModeRead, Util::TypeUTF8);
    double ours = 0;
    double floor = 0;
    for (auto _ : state) {
        stream.Seek(0, 0);
        Util::StreamBuffer in(stream, 16384);
        auto start = std::chrono::steady_clock::now();
        auto message = std::make_unique<Util::Message>(&in);
        auto read = std::chrono::steady_clock::now();
        // Reading only: the message goes before the floor's clock starts.
        benchmark::DoNotOptimize(message->GetCommand());
        message.reset();
        auto floorStart = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(memchrSplit(reply));
        auto end = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(read - start).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        floor += std::chrono::duration<double>(end - floorStart).count();
    }
    bench::reportBesideFloor(state, static_cast<double>(reply.size()), ours, floor);
}

void textParameters(benchmark::State& state)
{
    static const std::string reply = bench::manyParametersReply();
    readMessages(state, reply);
}

void oneBlock(benchmark::State& state)
{
    static const std::string reply = bench::previewReply();
    readMessages(state, reply);
}

} // namespace

BENCHMARK(textParameters)
    ->Name("message/300k_text_parameters_16MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(oneBlock)->Name("message/one_block_54MB")->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
