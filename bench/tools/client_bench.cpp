// The clients as a user runs them, start to exit, against the fast stand-in generator,
// each beside its floor: the C program that moves the same bytes (client_floor). Every
// iteration runs both, so the ratio comes from one run on the same machine load.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/floor_counters.h"
#include "support/replies.h"

extern char** environ;

namespace {

const char* const kRequest = "QMSG2.0 TranslatePixloc 1.0\nurl:vl://x\n:\n";

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    int status = -1;
};

// Runs a program with its standard output to outputPath, standard error dropped.
Run runProgram(const std::vector<std::string>& words, const char* outputPath)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage { };
        wait4(pid, &status, 0, &usage);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peakMiB = usage.ru_maxrss / 1024.0;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Compared piece by piece: holding the outputs would raise this process's peak memory,
// and with it the figure of every program it starts.
bool sameContents(const std::string& onePath, const std::string& otherPath)
{
    std::ifstream one(onePath, std::ios::binary);
    std::ifstream other(otherPath, std::ios::binary);
    std::vector<char> a(65536);
    std::vector<char> b(65536);
    for (;;) {
        one.read(a.data(), static_cast<std::streamsize>(a.size()));
        other.read(b.data(), static_cast<std::streamsize>(b.size()));
        if (one.gcount() != other.gcount() || !std::equal(a.begin(), a.begin() + one.gcount(), b.begin()))
            return false;
        if (one.gcount() == 0)
            return true;
    }
}

// One stand-in generator per reply, started once and stopped at the end by its id.
class Generator {
public:
    // A spawned program's peak memory starts from its parent's highest, so the reply is
    // built and written by a child of its own and never grows this process.
    Generator(const std::string& folder, const std::string& name, std::string (*reply)())
    {
        std::string path = folder + "/" + name + ".reply";
        pid_t writer = fork();
        if (writer == 0) {
            std::ofstream(path, std::ios::binary) << reply();
            _exit(0);
        }
        waitpid(writer, nullptr, 0);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = { const_cast<char*>(KIT_BENCH_GENERATOR), path.data(), nullptr };
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char digits[16] = {};
        if (pid > 0 && read(out[0], digits, sizeof digits - 1) > 0)
            port = digits;
        close(out[0]);
        while (!port.empty() && port.back() == '\n')
            port.pop_back();
    }
    ~Generator()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    std::string port;
};

struct Work {
    const char* name;
    std::string (*reply)();
    std::vector<std::string> clientWords; // the program and its words; -P PORT follows the program
    std::vector<std::string> floorWords; // what follows PORT and REQUEST
};

std::string sFolder;

// Times the client beside its floor, each run after the other, once both were seen to
// print the same bytes and the client to end with the status expected: otherwise the
// comparison means nothing.
void timeBesideFloor(benchmark::State& state, const std::vector<std::string>& client,
    const std::vector<std::string>& floor, bool (*statusExpected)(int))
{
    std::string clientOut = sFolder + "/client.out";
    std::string floorOut = sFolder + "/floor.out";
    Run checked = runProgram(client, clientOut.c_str());
    runProgram(floor, floorOut.c_str());
    if (!statusExpected(checked.status) || !sameContents(clientOut, floorOut)) {
        state.SkipWithError("the client and its floor print different output");
        return;
    }

    double clientSeconds = 0;
    double floorSeconds = 0;
    double peak = 0;
    double floorPeak = 0;
    for (auto _ : state) {
        Run ours = runProgram(client, "/dev/null");
        Run theirs = runProgram(floor, "/dev/null");
        state.SetIterationTime(ours.seconds);
        clientSeconds += ours.seconds;
        floorSeconds += theirs.seconds;
        peak = std::max(peak, ours.peakMiB);
        floorPeak = std::max(floorPeak, theirs.peakMiB);
    }
    bench::reportTimeBesideFloor(state, clientSeconds, floorSeconds);
    state.counters["peak_MiB"] = peak;
    state.counters["floor_peak_MiB"] = floorPeak;
}

void runWork(benchmark::State& state, const Work& work, const Generator& generator)
{
    if (generator.port.empty()) {
        state.SkipWithError("the stand-in server did not start");
        return;
    }
    std::vector<std::string> client = work.clientWords;
    client.insert(client.begin() + 1, { "-P", generator.port });
    std::vector<std::string> floor = { KIT_BENCH_FLOOR, generator.port, kRequest };
    floor.insert(floor.end(), work.floorWords.begin(), work.floorWords.end());
    timeBesideFloor(state, client, floor, [](int status) { return status >= 0; });
}

// A command line of many option values that did not decode is refused for the first;
// its floor is the same command line where only the first did not decode, so that the
// ratio shows what checking each value costs beside the others.
void runUndecodedValues(benchmark::State& state)
{
    const int kValues = 80000;
    std::vector<std::string> client = { KIT_BENCH_CACHE_TOOL };
    std::vector<std::string> floor = client;
    for (int i = 0; i < kValues; ++i) {
        client.insert(client.end(), { "-I", "\xff" });
        floor.insert(floor.end(), { "-I", i == 0 ? "\xff" : "h" });
    }
    timeBesideFloor(state, client, floor, [](int status) { return status == 1; });
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/kit-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    sFolder = folder;

    const Work works[] = {
        { "translate-tool/one_exchange", bench::translateReply, { KIT_BENCH_TRANSLATE_TOOL, "vl://x" },
            { "result" } },
        { "cache-tool/preview_54MB_block", bench::previewReply, { KIT_BENCH_CACHE_TOOL, "-a", "0", "-c" },
            { "block", "PreviewClearCacheListParam" } },
        { "translate-tool/result_text_20MB", bench::bigResultReply, { KIT_BENCH_TRANSLATE_TOOL, "vl://x" },
            { "result" } },
        { "cache-tool/300k_text_parameters_16MB", bench::manyParametersReply,
            { KIT_BENCH_CACHE_TOOL, "vl://x" }, { "count", "ClearCacheCountParam" } },
    };
    std::vector<std::unique_ptr<Generator>> generators;
    for (const Work& work : works) {
        generators.push_back(
            std::make_unique<Generator>(sFolder, std::to_string(generators.size()), work.reply));
        const Generator* generator = generators.back().get();
        benchmark::RegisterBenchmark(
            work.name, [&work, generator](benchmark::State& state) { runWork(state, work, *generator); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
    benchmark::RegisterBenchmark("cache-tool/80k_undecoded_values_refused", runUndecodedValues)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    generators.clear();
    std::filesystem::remove_all(sFolder);
    return 0;
}
