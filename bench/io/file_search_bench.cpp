// The recursive file search over trees far deeper than the directories it keeps open,
// beside its floor, a plain walk doing the same reads, status calls and opens with a
// descriptor for every directory still to visit and nothing kept above: a chain of
// directories; a chain whose every level links into one chain deeper than the bound; the
// same with links to the bottoms of two spines 500 deep. Every iteration runs both on the
// same tree, and each shape comes at two sizes or more, so that the time per directory
// shows whether the search stays linear.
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
#include "support/floor_counters.h"

namespace {

std::string sFolder;

// A chain of directories "d" below the directory fd (which this closes), as deep as
// given; each level's descriptor is handed to make. Built through descriptors, since its
// paths pass what the system takes whole.
template <class Make> void makeChain(int fd, long depth, Make make)
{
    for (long level = 1; level <= depth && fd != -1; ++level) {
        mkdirat(fd, "d", 0755);
        int inner = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        if ((fd = inner) != -1)
            make(fd);
    }
    if (fd != -1)
        close(fd);
}

int openFolder(const std::string& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void nothing(int) { }

// Builds the shape of the given size under a root of its own, once per shape and size.
std::string makeShape(const std::string& shape, long size)
{
    std::string root = sFolder + "/" + shape + std::to_string(size);
    if (std::filesystem::exists(root))
        return root + "/s";
    std::filesystem::create_directories(root + "/s");
    if (shape == "chain") {
        makeChain(openFolder(root + "/s"), size, nothing);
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
        makeChain(openFolder(target), 33, nothing);
    }
    std::size_t next = 0;
    makeChain(openFolder(root + "/s"), size,
        [&](int fd) { symlinkat(targets[next++ % targets.size()].c_str(), fd, "l"); });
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
    double ours = 0;
    double floor = 0;
    long folders = 0;
    for (auto _ : state) {
        CuFindHandle handle = nullptr;
        double seconds = secondsOf([&] { CuFindFirstFile(&handle, wideRoot.c_str(), L"*.none", 1, 0); });
        floor += secondsOf([&] { folders = plainWalk(root, "*.none"); });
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
    for (const Shape& shape : { Shape { "chain", { 20000, 40000, 80000 } },
             Shape { "links", { 1000, 2000, 4000 } }, Shape { "spines", { 1000, 2000 } } }) {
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
