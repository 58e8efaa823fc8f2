// Base64 encoding and decoding of 64 MiB, each beside its floor: the plain table-driven
// loop that anyone would write for the same job.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "text/base64.h"

namespace {

// 64 MiB is 67108864 bytes, one more than a multiple of three, so the encoders' tail case runs
// once with a single byte and the encoded text ends in two '='.
const CuLong kBytes = 64 << 20;

const std::vector<unsigned char>& bytes()
{
    // Built once, on the first call, from a fixed seed, so every benchmark and every run works on
    // the same bytes.
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> random(kBytes);
        std::mt19937 generator(64);
        for (unsigned char& byte : random)
            byte = static_cast<unsigned char>(generator());
        return random;
    }();
    return data;
}

const std::string& encoded()
{
    // The library's own encoding, made once; it is the reference the floor's encoding must equal
    // and the input both decoders read.
    static const std::string text = [] {
        std::string out(CuBase64EncodedLength(kBytes), '\0');
        CuBase64Encode(bytes().data(), kBytes, out.data());
        return out;
    }();
    return text;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void floorEncode(const unsigned char* in, std::size_t n, char* out)
{
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes become 24 bits, cut into four 6-bit alphabet indices: 'M','a','n' is
        // 0x4D616E, giving indices 19, 22, 5, 46, which is "TWFu".
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One or two leftover bytes are zero-filled to a group: one byte yields two characters and two
    // '=', two bytes yield three characters and one '='.
    if (i < n) {
        unsigned v = in[i] << 16;
        if (i + 1 < n)
            v |= in[i + 1] << 8;
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
}

// Refuses a character outside the alphabet, as the library does; no blanks skipped.
long floorDecode(const char* in, std::size_t n, unsigned char* out)
{
    // Each alphabet character maps to its 6-bit value and every other byte to -1, so a negative OR
    // of the looked-up values shows an invalid character.
    static const std::vector<int> value = [] {
        std::vector<int> table(256, -1);
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(kAlphabet[i])] = i;
        return table;
    }();
    // Padding is stripped first, so the group loop and the tail see only alphabet characters.
    while (n > 0 && in[n - 1] == '=')
        --n;
    unsigned char* start = out;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        int a = value[static_cast<unsigned char>(in[i])], b = value[static_cast<unsigned char>(in[i + 1])];
        int c = value[static_cast<unsigned char>(in[i + 2])],
            d = value[static_cast<unsigned char>(in[i + 3])];
        if ((a | b | c | d) < 0)
            return -1;
        unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    }
    // Two leftover characters carry 12 bits and give one byte, three carry 18 and give two; for
    // the 64 MiB input, two remain after "==" is stripped.
    if (n - i >= 2) {
        int a = value[static_cast<unsigned char>(in[i])], b = value[static_cast<unsigned char>(in[i + 1])];
        int c = n - i == 3 ? value[static_cast<unsigned char>(in[i + 2])] : 0;
        if ((a | b | c) < 0)
            return -1;
        unsigned v = (a << 18) | (b << 12) | (c << 6);
        *out++ = static_cast<unsigned char>(v >> 16);
        if (n - i == 3)
            *out++ = static_cast<unsigned char>(v >> 8);
    }
    return out - start;
}

void Base64Encode(benchmark::State& state)
{
    bytes(); // made before the clock runs
    std::string out(CuBase64EncodedLength(kBytes), '\0');
    for (auto _ : state) {
        CuBase64Encode(bytes().data(), kBytes, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void Base64EncodeFloor(benchmark::State& state)
{
    // Builds the input and the reference before the timed loop, so neither is timed.
    encoded();
    std::string out(CuBase64EncodedLength(kBytes), '\0');
    for (auto _ : state) {
        floorEncode(bytes().data(), kBytes, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Checked once after the loop: the floor is only a fair comparison if it produces exactly the
    // library's text.
    if (out != encoded())
        state.SkipWithError("the floor's encoding differs");
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void Base64Decode(benchmark::State& state)
{
    encoded();
    std::vector<unsigned char> out(kBytes);
    for (auto _ : state) {
        CuLong len = kBytes;
        if (CuBase64Decode(encoded().c_str(), out.data(), &len) != 0 || len != kBytes)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void Base64DecodeFloor(benchmark::State& state)
{
    std::vector<unsigned char> out(kBytes);
    for (auto _ : state) {
        // The floor returns -1 on an invalid character, otherwise the byte count, which must be
        // the full 64 MiB.
        if (floorDecode(encoded().data(), encoded().size(), out.data()) != kBytes)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Decoding the library's text must give back the original random bytes exactly.
    if (out != bytes())
        state.SkipWithError("the floor's decoding differs");
    state.SetBytesProcessed(state.iterations() * kBytes);
}

} // namespace

BENCHMARK(Base64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64EncodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(Base64DecodeFloor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
