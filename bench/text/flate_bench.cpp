// CuFlateEncode and CuFlateDecode of 64 MiB, each beside its floor: zlib's own one-call
// compress2 and uncompress on the same bytes at the same level.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "text/flate.h"

namespace {

const CuULong kBytes = 64 << 20;

// Text-like bytes that compress about three times over, as logs and lists do.
const std::string& original()
{
    static const std::string text = [] {
        static const char* const kWords[] = { "media ", "cache ", "pixloc ", "generator ", "server\n",
            "image ", "zlib ", "2004-11-06 ", "/Library/Caches/", "jpg " };
        std::mt19937 random(64);
        std::string bytes;
        bytes.reserve(kBytes + 32);
        while (bytes.size() < kBytes) {
            bytes += kWords[random() % 10];
            bytes += static_cast<char>('a' + random() % 26);
        }
        bytes.resize(kBytes);
        return bytes;
    }();
    return text;
}

const std::string& compressed()
{
    static const std::string stream = [] {
        std::vector<Bytef> out(compressBound(kBytes));
        uLongf size = out.size();
        compress2(out.data(), &size, reinterpret_cast<const Bytef*>(original().data()), kBytes,
            Z_DEFAULT_COMPRESSION);
        return std::string(reinterpret_cast<char*>(out.data()), size);
    }();
    return stream;
}

void FlateEncode(benchmark::State& state)
{
    original();
    CuULong size = 0;
    for (auto _ : state) {
        size = kBytes;
        Util::SharedArray<char> stream = CuFlateEncode(original().data(), &size);
        benchmark::DoNotOptimize(stream.Get());
    }
    state.counters["ratio"] = static_cast<double>(kBytes) / size;
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// Each call allocates its output, as the library's does: fresh memory is part of the
// job, and on some virtual machines its first touch costs more than the compression.
void FlateEncodeFloor(benchmark::State& state)
{
    original();
    uLongf size = 0;
    for (auto _ : state) {
        std::unique_ptr<Bytef[]> out(new Bytef[compressBound(kBytes)]);
        size = compressBound(kBytes);
        if (compress2(out.get(), &size, reinterpret_cast<const Bytef*>(original().data()), kBytes,
                Z_DEFAULT_COMPRESSION)
            != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(out.get());
    }
    state.counters["ratio"] = static_cast<double>(kBytes) / size;
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void FlateDecode(benchmark::State& state)
{
    compressed();
    for (auto _ : state) {
        CuULong size = static_cast<CuULong>(compressed().size());
        Util::SharedArray<char> bytes = CuFlateDecode(compressed().data(), &size);
        if (size != kBytes)
            state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(bytes.Get());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// uncompress is given a buffer of the exact size it expands to, as only a caller that
// knows that size can.
void FlateDecodeFloor(benchmark::State& state)
{
    compressed();
    for (auto _ : state) {
        std::unique_ptr<Bytef[]> out(new Bytef[kBytes]);
        uLongf size = kBytes;
        if (uncompress(
                out.get(), &size, reinterpret_cast<const Bytef*>(compressed().data()), compressed().size())
                != Z_OK
            || size != kBytes)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

} // namespace

BENCHMARK(FlateEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(FlateEncodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(FlateDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(FlateDecodeFloor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
