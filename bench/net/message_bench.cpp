// Reading messages from memory, beside the floor of the same bytes: a memchr split into
// lines, with the raw bytes of a block copied out. One block of each size read in a fresh
// process of its own, and in this one right after a block of that size was read and freed,
// each beside the floor in the same state. Building messages by adders, each followed by a
// look-up, beside the floor of a std::map doing the same. Each iteration times both.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds a message read from the reply takes; the message is gone when it returns.
double readOnce(const std::string& reply)
{
    Util::MemStream stream(reinterpret_cast<const unsigned char*>(reply.data()), reply.size(),
        Util::MemStream::ModeRead, Util::TypeUTF8);
    Util::StreamBuffer in(stream, 16384);
    auto start = std::chrono::steady_clock::now();
    auto message = std::make_unique<Util::Message>(&in);
    double seconds = secondsSince(start);
    benchmark::DoNotOptimize(message->GetCommand());
    return seconds;
}

double floorOnce(const std::string& reply)
{
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(memchrSplit(reply));
    return secondsSince(start);
}

// A reply of one block of size bytes, made in one allocation: a process that is to be
// fresh must free no large block before it reads.
std::string oneBlockReply(std::size_t size)
{
    std::string line = "big@" + std::to_string(size) + "\n";
    std::string reply;
    reply.reserve(bench::header().size() + line.size() + size + 2);
    reply += bench::header();
    reply += line;
    std::size_t at = reply.size();
    reply.resize(at + size);
    for (std::size_t i = 0; i < size; ++i)
        reply[at + i] = static_cast<char>('a' + i % 23);
    return reply += ":\n";
}

// The first argument of a run of this program in which it reads one block and prints the
// seconds, instead of running the benchmarks.
const char* const kFreshRun = "--one-block-in-a-fresh-process";

int runFresh(const char* what, const char* size)
{
    std::string reply = oneBlockReply(std::strtoul(size, nullptr, 10));
    double seconds = std::strcmp(what, "floor") == 0 ? floorOnce(reply) : readOnce(reply);
    std::printf("%.9f\n", seconds);
    return 0;
}

// The seconds this program takes, run again as a new process, to read one block of size
// bytes (what is "ours" or "floor").
double secondsInAFreshProcess(const char* what, std::size_t size)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string sizeText = std::to_string(size);
    char* argv[] = { const_cast<char*>("message_bench"), const_cast<char*>(kFreshRun),
        const_cast<char*>(what), sizeText.data(), nullptr };
    pid_t child = 0;
    int failed = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    if (failed != 0 || waitpid(child, &status, 0) != child || status != 0 || text.empty())
        return -1;
    return std::strtod(text.c_str(), nullptr);
}

void oneBlockInAFreshProcess(benchmark::State& state)
{
    auto size = static_cast<std::size_t>(state.range(0));
    double ours = 0;
    double floor = 0;
    for (auto _ : state) {
        double seconds = secondsInAFreshProcess("ours", size);
        double floorSeconds = secondsInAFreshProcess("floor", size);
        if (seconds < 0 || floorSeconds < 0) {
            state.SkipWithError("the fresh process failed");
            break;
        }
        state.SetIterationTime(seconds);
        ours += seconds;
        floor += floorSeconds;
    }
    bench::reportBesideFloor(state, static_cast<double>(size), ours, floor);
}

// Each read follows one of the same size that was freed, as does each of the floor's.
void oneBlockAfterAFree(benchmark::State& state)
{
    auto size = static_cast<std::size_t>(state.range(0));
    static std::map<std::size_t, std::string> replies;
    const std::string& reply = replies.try_emplace(size, oneBlockReply(size)).first->second;
    double ours = 0;
    double floor = 0;
    for (auto _ : state) {
        readOnce(reply);
        double seconds = readOnce(reply);
        floorOnce(reply);
        double floorSeconds = floorOnce(reply);
        state.SetIterationTime(seconds);
        ours += seconds;
        floor += floorSeconds;
    }
    bench::reportBesideFloor(state, static_cast<double>(size), ours, floor);
}

void blockSizes(benchmark::internal::Benchmark* bench)
{
    const std::int64_t kMiB = 1 << 20;
    for (std::int64_t size :
        { kMiB, 4 * kMiB + 1, 9 * kMiB, std::int64_t(20000000), std::int64_t(54000000), 128 * kMiB })
        bench->Arg(size);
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

// The heap in use, large blocks that malloc maps by themselves included.
double heapMiB()
{
    struct mallinfo2 heap = mallinfo2();
    return static_cast<double>(heap.uordblks + heap.hblkhd) / (1024 * 1024);
}

// Each name of the list is given a number and looked up at once, in a message and in a
// map of wide texts; the heap each holds at the end is printed beside the other's.
void buildMessages(benchmark::State& state, const std::vector<std::wstring>& names)
{
    double ours = 0;
    double floor = 0;
    double held = 0;
    double floorHeld = 0;
    for (auto _ : state) {
        double before = heapMiB();
        auto start = std::chrono::steady_clock::now();
        auto message = std::make_unique<Util::Message>(L"request", 1, 0);
        for (std::size_t i = 0; i < names.size(); ++i) {
            message->AddIntParam(names[i].c_str(), static_cast<CuLong>(i));
            benchmark::DoNotOptimize(message->GetParam(names[i].c_str()));
        }
        auto built = std::chrono::steady_clock::now();
        held = heapMiB() - before;
        message.reset();

        before = heapMiB();
        auto floorStart = std::chrono::steady_clock::now();
        auto map = std::make_unique<std::map<std::wstring, std::wstring>>();
        for (std::size_t i = 0; i < names.size(); ++i) {
            map->insert_or_assign(names[i], std::to_wstring(i));
            benchmark::DoNotOptimize(map->find(names[i])->second.c_str());
        }
        auto end = std::chrono::steady_clock::now();
        floorHeld = heapMiB() - before;
        map.reset();

        double seconds = std::chrono::duration<double>(built - start).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        floor += std::chrono::duration<double>(end - floorStart).count();
    }
    double adders = static_cast<double>(names.size()) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(adders));
    state.counters["floor_items/s"] = adders / floor;
    state.counters["x_floor"] = ours / floor;
    state.counters["held_MiB"] = held;
    state.counters["floor_held_MiB"] = floorHeld;
}

void distinctNames(benchmark::State& state)
{
    static const std::vector<std::wstring> names = [] {
        std::vector<std::wstring> list;
        for (int i = 0; i < 40000; ++i)
            list.push_back(L"param" + std::to_wstring(i));
        return list;
    }();
    buildMessages(state, names);
}

void oneName(benchmark::State& state)
{
    static const std::vector<std::wstring> names(300000, L"same");
    buildMessages(state, names);
}

} // namespace

BENCHMARK(textParameters)
    ->Name("message/300k_text_parameters_16MB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(oneBlock)->Name("message/one_block_54MB")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(oneBlockInAFreshProcess)
    ->Name("message/one_block_in_a_fresh_process")
    ->Apply(blockSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(oneBlockAfterAFree)
    ->Name("message/one_block_after_a_free")
    ->Apply(blockSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(distinctNames)
    ->Name("message/40k_names_each_added_and_looked_up")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(oneName)
    ->Name("message/300k_values_of_one_name_each_looked_up")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kFreshRun) == 0)
        return runFresh(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
