// The recursive file search over trees far deeper than the directories it keeps open,
// beside its floor, a plain walk doing the same reads, status calls and opens with a
// descriptor for every directory still to visit and nothing kept above: a chain of
// directories; the chain with bottom/ at its end, whose levels below the middle are moved
// elsewhere one by one as the search opens bottom (through this program's own openat),
// so that no level's way back leads into the chain again; a chain whose every level links
// into one chain deeper than the bound; the same with links to the bottoms of two spines
// 500 deep; a chain of 100-byte names whose every level links to one empty folder at the
// top; a chain of 200-byte names whose every level holds a folder t with a file and a
// relative link l to t beside it. Every iteration runs both on the same tree, and each shape comes at two
// sizes or more, so that the time per directory shows whether the search stays linear.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/file_search.h"
#include "support/armed_openat.h"
#include "support/floor_counters.h"
#include "support/folder_chain.h"

namespace {

std::string sFolder;

int openFolder(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void nothing(int, int) { }

// Builds the shape of the given size under a root of its own, once per shape and size.
std::string makeShape(const std::string& shape, long size)
{
    std::string root = sFolder + "/" + shape + std::to_string(size);
    if (std::filesystem::exists(root))
        return root + "/s";
    std::filesystem::create_directories(root + "/s");
    int depth = static_cast<int>(size);
    if (shape == "chain") {
        fixture::makeChain(root + "/s", depth, nothing);
        return root + "/s";
    }
    if (shape == "moved") {
        std::filesystem::create_directories(root + "/away");
        fixture::makeChain(root + "/s", depth, [depth](int level, int fd) {
            if (level == depth)
                mkdirat(fd, "bottom", 0755);
        });
        return root + "/s";
    }
    if (shape == "longnames") {
        std::filesystem::create_directories(root + "/x");
        fixture::makeChain(
            root + "/s", depth, [&](int, int fd) { symlinkat((root + "/x").c_str(), fd, "l"); },
            std::string(100, 'n'));
        return root + "/s";
    }
    if (shape == "relative") {
        fixture::makeChain(
            root + "/s", depth,
            [](int, int fd) {
                mkdirat(fd, "t", 0755);
                int t = openat(fd, "t", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                close(openat(t, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                close(t);
                symlinkat("t", fd, "l");
            },
            std::string(200, 'n'));
        return root + "/s";
    }
    std::vector<std::string> targets;
    if (shape == "links") {
        targets.push_back(root + "/x");
    } else {
        for (const char* spine : { "/a", "/b" }) {
            std::string bottom = root + spine;
            for (int level = 0; level < 500; ++level)
                bottom += "/c";
            std::filesystem::create_directories(bottom);
            targets.push_back(bottom);
        }
    }
    for (const std::string& target : targets) {
        std::filesystem::create_directories(target);
        fixture::makeChain(target, 33, nothing);
    }
    std::size_t next = 0;
    fixture::makeChain(root + "/s", depth,
        [&](int, int fd) { symlinkat(targets[next++ % targets.size()].c_str(), fd, "l"); });
    return root + "/s";
}

// The floor: every directory read, each entry's status taken through links, the files
// matched and the subdirectories opened; a descriptor held for each directory still to
// visit, depth first. It visits what the search visits on these trees, which hold no
// cycle. Returns the directories visited.
long plainWalk(const std::string& root, const char* pattern)
{
    long visited = 0;
    std::vector<int> pending = { openFolder(root) };
    while (!pending.empty()) {
        int fd = pending.back();
        pending.pop_back();
        DIR* stream = fdopendir(fd);
        if (stream == nullptr) {
            close(fd);
            continue;
        }
        ++visited;
        while (const dirent* entry = readdir(stream)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            struct stat status;
            if (fstatat(fd, entry->d_name, &status, 0) != 0)
                continue;
            if (S_ISREG(status.st_mode))
                benchmark::DoNotOptimize(fnmatch(pattern, entry->d_name, 0));
            else if (S_ISDIR(status.st_mode))
                pending.push_back(openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        closedir(stream);
    }
    return visited;
}

double secondsOf(auto work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void searchShape(benchmark::State& state, const std::string& shape)
{
    std::string root = makeShape(shape, state.range(0));
    std::wstring wideRoot(root.begin(), root.end());
    std::string away = std::filesystem::path(root).parent_path().string() + "/away";
    int depth = static_cast<int>(state.range(0));
    double ours = 0;
    double floor = 0;
    long folders = 0;
    for (auto _ : state) {
        floor += secondsOf([&] { folders = plainWalk(root, "*.none"); });
        // The other user's renames are theirs, not the search's.
        double moving = 0;
        if (shape == "moved")
            fixture::armOpenat("bottom",
                [&] { moving = secondsOf([&] { fixture::moveLowerLevels(root, depth, away, false); }); });
        CuFindHandle handle = nullptr;
        double seconds
            = secondsOf([&] { CuFindFirstFile(&handle, wideRoot.c_str(), L"*.none", 1, 0); }) - moving;
        if (shape == "moved")
            fixture::moveLowerLevels(root, depth, away, true);
        if (handle != nullptr) {
            state.SkipWithError("the search found what is not there");
            return;
        }
        state.SetIterationTime(seconds);
        ours += seconds;
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["folders"] = static_cast<double>(folders);
    state.counters["us_per_folder"] = ours / iterations / static_cast<double>(folders) * 1e6;
    bench::reportTimeBesideFloor(state, ours, floor);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/kit-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    sFolder = folder;
    struct Shape {
        const char* name;
        std::vector<long> sizes;
    };
    for (const Shape& shape :
        { Shape { "chain", { 20000, 40000, 80000 } }, Shape { "moved", { 10000, 20000, 40000 } },
            Shape { "links", { 1000, 2000, 4000 } }, Shape { "spines", { 1000, 2000 } },
            Shape { "longnames", { 2500, 5000, 10000 } }, Shape { "relative", { 1000, 2000, 4000 } } }) {
        auto* bench = benchmark::RegisterBenchmark(
            (std::string("FileSearch/") + shape.name).c_str(), searchShape, std::string(shape.name));
        for (long size : shape.sizes)
            bench->Arg(size);
        bench->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The trees' paths are too long for a removal by whole paths.
    std::system(("rm -rf " + sFolder).c_str());
    return 0;
}
