// Canonical paths of 20 MB texts made of "." components, of "/a/.." pairs and of a deep
// path climbed all the way back, each beside its floor: one plain C pass over the bytes
// that drops "." components and backs up over the component before a "..".
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text_conversion.h"
#include "io/filename.h"

namespace {

const std::size_t kBytes = 20'000'000;

std::string repeated(const std::string& piece, std::size_t bytes)
{
    std::string text;
    text.reserve(bytes);
    // Only whole pieces are appended, so "/." gives 10 000 000 pieces and "/a/.." gives 4 000 000.
    while (text.size() + piece.size() <= bytes)
        text += piece;
    return text;
}

struct Input {
    std::string utf8;
    std::wstring wide;
};

const Input& input(std::size_t which)
{
    // Built on the first call only and shared by all three benchmarks; each benchmark calls input
    // before its loop, so the building is never timed.
    static const std::vector<Input> inputs = [] {
        // The third text is 2 857 142 "/abc" pieces (11 428 571 / 4), then 2 857 142 "/.." pieces
        // (8 571 428 / 3), so the ".." components climb back exactly to the root.
        std::vector<std::string> texts = { repeated("/.", kBytes), repeated("/a/..", kBytes),
            repeated("/abc", kBytes * 4 / 7) + repeated("/..", kBytes * 3 / 7) };
        std::vector<Input> made;
        for (const std::string& text : texts) {
            Input one { text, {} };
            CuStrCpy16(one.wide, text.c_str(), 0, 0);
            made.push_back(one);
        }
        return made;
    }();
    return inputs[which];
}

// Rooted texts of '/', names, "." and ".." only; -1 when a ".." climbs above the root.
long floorCanonical(const char* in, std::size_t n, char* out)
{
    std::size_t w = 0;
    // out must hold n + 1 bytes, as its callers give it: an input without a leading '/' gains one,
    // and a lone "/" may be added.
    for (std::size_t i = 0; i < n;) {
        while (i < n && in[i] == '/')
            ++i;
        std::size_t start = i;
        while (i < n && in[i] != '/')
            ++i;
        std::size_t length = i - start;
        if (length == 2 && in[start] == '.' && in[start + 1] == '.') {
            if (w == 0)
                return -1;
            // Every component written starts with '/', so w > 0 guarantees one to stop at: "/a" (w
            // = 2) then ".." backs w to 0.
            while (out[--w] != '/') { }
        } else if (length > 0 && !(length == 1 && in[start] == '.' && i < n)) {
            out[w++] = '/';
            std::memcpy(out + w, in + start, length);
            w += length;
        }
    }
    // An output climbed back to nothing, as input 2 is, becomes "/".
    if (w == 0)
        out[w++] = '/';
    return static_cast<long>(w);
}

void CanonicalWide(benchmark::State& state)
{
    const Input& text = input(state.range(0));
    std::wstring result;
    for (auto _ : state) {
        Util::Filename path(text.wide.c_str(), false);
        benchmark::DoNotOptimize(path.GetText());
        result = path.GetText();
    }
    std::string floor(text.utf8.size() + 1, '\0');
    // The floor runs once after the loop, untimed, only to check the result of the last iteration.
    floor.resize(floorCanonical(text.utf8.data(), text.utf8.size(), floor.data()));
    std::string encoded;
    // The wide result is converted back to UTF-8 and compared byte for byte with the floor's.
    if (CuStrCpy8(encoded, result.c_str(), 0) != floor)
        state.SkipWithError("the floor's result differs");
    // Bytes count as the UTF-8 input's length here too, so all three rows are measured against the
    // same figure.
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void CanonicalUTF8(benchmark::State& state)
{
    const Input& text = input(state.range(0));
    std::string result;
    for (auto _ : state) {
        result = Util::Filename::CanonicalUTF8(text.utf8, false);
        benchmark::DoNotOptimize(result.data());
    }
    std::string floor(text.utf8.size() + 1, '\0');
    floor.resize(floorCanonical(text.utf8.data(), text.utf8.size(), floor.data()));
    if (result != floor)
        state.SkipWithError("the floor's result differs");
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void CanonicalFloor(benchmark::State& state)
{
    const Input& text = input(state.range(0));
    std::string out(text.utf8.size() + 1, '\0');
    for (auto _ : state) {
        if (floorCanonical(text.utf8.data(), text.utf8.size(), out.data()) < 0)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(out.data());
        // Makes the writes into out count as observed, so the pass cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

} // namespace

// 0: "/." repeated, 1: "/a/.." repeated, 2: "/abc" repeated, then as many "/.." to the root.
BENCHMARK(CanonicalWide)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(CanonicalUTF8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(CanonicalFloor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
