// A directory snapshot of 100 000 files in 100 directories beside its floor, find printing
// the size and time of every entry: every iteration runs both, so the ratio comes from
// one run on the same machine load and the same warm caches.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "io/directory_watcher.h"
#include "support/floor_counters.h"

// Passed to posix_spawnp as the environment, so find runs with this program's variables and its
// PATH.
extern char** environ;

namespace {

// With kFilesPerDirectory, these fix the entry count checked after each snapshot: 100 directories
// each holding 1000 files, so 100 × 1001 = 100 100 entries.
const int kDirectories = 100;
const int kFilesPerDirectory = 1000;

// Set in main before the tree is built and before any benchmark runs; the watcher, find and the
// removal all use it.
std::string sFolder;

// Empty files: the floor and the watcher read directories and status, never contents.
void makeTree()
{
    for (int d = 0; d < kDirectories; ++d) {
        std::string directory = sFolder + "/dir" + std::to_string(d);
        std::filesystem::create_directory(directory);
        for (int f = 0; f < kFilesPerDirectory; ++f) {
            // A file that fails to open is skipped here; it then shows up later as a wrong entry
            // count.
            int file = open(
                (directory + "/file" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file >= 0)
                close(file);
        }
    }
}

// Returns -1 when find cannot be spawned or exits with a nonzero status.
double findSeconds()
{
    char* argv[] = { const_cast<char*>("find"), sFolder.data(), const_cast<char*>("-printf"),
        const_cast<char*>("%s %T@\n"), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to /dev/null, so find still formats every line but no pipe or terminal slows it.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so process start-up counts in the floor's time.
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    double seconds = -1;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

void countEntry(const wchar_t*, CuLong, int, void* user) { ++*static_cast<long*>(user); }

void snapshotOf100kFiles(benchmark::State& state)
{
    std::wstring root(sFolder.begin(), sFolder.end());
    double watcherSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Only the constructor is timed; the snapshot it leaves is counted below, outside both
        // clocks.
        Util::DirectoryWatcher watcher(root.c_str(), nullptr, nullptr, 0);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double floor = findSeconds();
        long entries = 0;
        watcher.IterateOverCurrentSnapshot(countEntry, &entries);
        // The root itself is not among the entries counted: 100 directories plus their 100 000
        // files.
        if (floor < 0 || entries != kDirectories * (kFilesPerDirectory + 1)) {
            state.SkipWithError("find failed, or the snapshot missed entries");
            // Returning skips the report, so no ratio comes from a failed iteration.
            return;
        }
        state.SetIterationTime(seconds);
        watcherSeconds += seconds;
        floorSeconds += floor;
    }
    bench::reportTimeBesideFloor(state, watcherSeconds, floorSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char folder[] = "/tmp/kit-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    sFolder = folder;
    // The tree is built once, before registration and untimed, so every iteration walks the same
    // tree.
    makeTree();
    benchmark::RegisterBenchmark("DirectoryWatcher/snapshot_100k_files", snapshotOf100kFiles)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(sFolder);
    return 0;
}
