// Reading messages from memory, beside the floor of the same bytes: a memchr split into
// lines, with the raw bytes of a block copied out. A block is read in each state a process
// may be in (fresh, after a free of a block of its size or of a larger one, on eight
// threads at once), each in a process of its own beside the floor in the same state, and
// beside earlier trees' builds of this file where --beside names them. Building messages
// by adders, each followed by a look-up, beside the floor of a std::map doing the same.
// Each iteration times both.
//
// An earlier tree's figures: check it out in a worktree, copy this file over its
// bench/net/message_bench.cpp, build its message_bench target and pass
// --beside=LABEL=PATH-OF-THAT-BUILD.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/mem_stream.h"
#include "io/stream.h"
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

// The reply's bytes as a socket gives them, in the pieces asked for: a stream that copied
// the reply first would free a block of its size before each read.
class ReplyStream : public Util::Stream {
public:
    explicit ReplyStream(const std::string& reply)
        : Stream(Util::TypeUTF8)
        , reply(reply)
    {
    }
    CuLong BlockWrite(const void*, CuLong) override { return 0; }
    CuLong BlockRead(void* block, CuLong n) override
    {
        std::size_t count = std::min(static_cast<std::size_t>(n), reply.size() - at);
        std::memcpy(block, reply.data() + at, count);
        at += count;
        return static_cast<CuLong>(count);
    }

private:
    const std::string& reply;
    std::size_t at = 0;
};

// The seconds a message read from the reply takes; the message is gone when it returns.
double readOnce(const std::string& reply)
{
    ReplyStream stream(reply);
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
    reply += ":\n";
    return reply;
}

// The states a process reads a block in. Each is set up and timed in a process of its own,
// the program run again, so no state depends on what an earlier row left in the heap.
const std::size_t kLargerBlock = 20000000;
const int kTimedReads = 4;
const int kThreads = 8;
const int kRuns = 8;
const int kReadsPerThread = 20;

// The seconds of the reads a state times, summed, through read (readOnce or floorOnce).
using Reader = double (*)(const std::string&);

double freshProcess(Reader read, std::size_t size) { return read(oneBlockReply(size)); }

// The reads that follow a first read of the same reply, each after the block of the one
// before was freed.
double readsAfterTheFirst(Reader read, const std::string& reply)
{
    read(reply);
    double seconds = 0;
    for (int i = 0; i < kTimedReads; ++i)
        seconds += read(reply);
    return seconds;
}

double afterAFreeOfTheSameSize(Reader read, std::size_t size)
{
    return readsAfterTheFirst(read, oneBlockReply(size));
}

// A block of 20 MB that malloc had mapped by itself, written and freed, as a program that
// held one leaves malloc: it then takes blocks up to that size from its heap, whose pages
// stay resident once a block there was freed.
void freeALargerBlock()
{
    auto* block = static_cast<char*>(std::malloc(kLargerBlock));
    std::memset(block, 1, kLargerBlock);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

double afterAFreeOfALargerBlock(Reader read, std::size_t size)
{
    std::string reply = oneBlockReply(size);
    freeALargerBlock();
    return readsAfterTheFirst(read, reply);
}

// The wall time of eight threads that each read 20 blocks, all started at once, in a
// process that freed a larger block.
double threadsAfterAFreeOfALargerBlock(Reader read, std::size_t size)
{
    const std::string reply = oneBlockReply(size);
    freeALargerBlock();
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < kReadsPerThread; ++i)
                read(reply);
        });
    while (ready < kThreads)
        std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    return secondsSince(start);
}

// cache-tool's preview listing, read again and again.
double previewBlockRepeated(Reader read, std::size_t)
{
    return readsAfterTheFirst(read, bench::previewReply());
}

struct StateRow {
    const char* name;
    double (*run)(Reader, std::size_t);
    double blocksPerRun;
};

const StateRow kStates[] = {
    { "fresh_process", freshProcess, 1 },
    { "after_a_free_of_the_same_size", afterAFreeOfTheSameSize, kTimedReads },
    { "after_a_free_of_20MB", afterAFreeOfALargerBlock, kTimedReads },
    { "8_threads_x20_after_a_free_of_20MB", threadsAfterAFreeOfALargerBlock, kThreads* kReadsPerThread },
    { "preview_54MB_block_again", previewBlockRepeated, kTimedReads },
};

// The first argument of a run of this program in which it sets up one state, times it and
// prints the seconds, instead of running the benchmarks.
const char* const kStateRun = "--one-state";

int runState(const char* state, const char* what, const char* size)
{
    Reader read = std::strcmp(what, "floor") == 0 ? floorOnce : readOnce;
    for (const StateRow& row : kStates)
        if (std::strcmp(row.name, state) == 0) {
            std::printf("%.9f\n", row.run(read, std::strtoul(size, nullptr, 10)));
            return 0;
        }
    return 2;
}

// An earlier tree's build of this program (this file built in a checkout of it), whose
// figures each state prints beside this one's.
struct Earlier {
    std::string label;
    std::string program;
};
std::vector<Earlier> sEarlier;

// The seconds program takes, run as a new process, for the state (what is "ours" or
// "floor"); -1 when it fails.
double secondsOfAState(const std::string& program, const char* state, const char* what, std::size_t size)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string sizeText = std::to_string(size);
    char* argv[] = { const_cast<char*>(program.c_str()), const_cast<char*>(kStateRun),
        const_cast<char*>(state), const_cast<char*>(what), sizeText.data(), nullptr };
    pid_t child = 0;
    int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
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

// Each iteration runs the state for this program, its floor and each earlier tree, one
// after the other, so every figure comes from the same machine load.
void blockInAState(benchmark::State& state, const StateRow& row)
{
    auto size = static_cast<std::size_t>(state.range(0));
    double ours = 0;
    double floor = 0;
    std::vector<double> earlier(sEarlier.size());
    for (auto _ : state) {
        double seconds = secondsOfAState("/proc/self/exe", row.name, "ours", size);
        double floorSeconds = secondsOfAState("/proc/self/exe", row.name, "floor", size);
        bool failed = seconds < 0 || floorSeconds < 0;
        for (std::size_t i = 0; i < sEarlier.size(); ++i) {
            double theirs = secondsOfAState(sEarlier[i].program, row.name, "ours", size);
            failed = failed || theirs < 0;
            earlier[i] += theirs;
        }
        if (failed) {
            state.SkipWithError("a state's process failed");
            break;
        }
        state.SetIterationTime(seconds);
        ours += seconds;
        floor += floorSeconds;
    }
    double bytes = static_cast<double>(size) * row.blocksPerRun;
    bench::reportBesideFloor(state, bytes, ours, floor);
    double iterations = static_cast<double>(state.iterations());
    for (std::size_t i = 0; i < sEarlier.size(); ++i) {
        state.counters[sEarlier[i].label + "_MB/s"] = bytes * iterations / earlier[i] / 1e6;
        state.counters["x_" + sEarlier[i].label] = ours / earlier[i];
    }
}

void registerStates()
{
    const std::int64_t kMiB = 1 << 20;
    const std::vector<std::int64_t> everySize
        = { kMiB, 4 * kMiB + 1, 9 * kMiB, std::int64_t(20000000), std::int64_t(54000000), 128 * kMiB };
    const std::vector<std::int64_t> upToTheLarger
        = { 2 * kMiB + 1, 4 * kMiB + 1, 9 * kMiB, std::int64_t(kLargerBlock) };
    for (const StateRow& row : kStates) {
        bool preview = std::strcmp(row.name, "preview_54MB_block_again") == 0;
        bool afterLarger = std::strstr(row.name, "20MB") != nullptr;
        auto* bench = benchmark::RegisterBenchmark(("message/block/" + std::string(row.name)).c_str(),
            [&row](benchmark::State& state) { blockInAState(state, row); });
        for (std::int64_t size : preview
                ? std::vector<std::int64_t> { std::int64_t(bench::previewListing().size()) }
                : afterLarger ? upToTheLarger
                              : everySize)
            bench->Arg(size);
        bench->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);
    }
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
BENCHMARK(distinctNames)
    ->Name("message/40k_names_each_added_and_looked_up")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(oneName)
    ->Name("message/300k_values_of_one_name_each_looked_up")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --beside=LABEL=PROGRAM (any number of them) names an earlier tree's build of this
// program.
int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], kStateRun) == 0)
        return runState(argv[2], argv[3], argv[4]);
    const std::string kBeside = "--beside=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::size_t equals = word.find('=', kBeside.size());
        if (word.rfind(kBeside, 0) == 0 && equals != std::string::npos)
            sEarlier.push_back(
                { word.substr(kBeside.size(), equals - kBeside.size()), word.substr(equals + 1) });
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    registerStates();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
