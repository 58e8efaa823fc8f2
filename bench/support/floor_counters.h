// The counters a benchmark of bytes prints beside its floor, so that every one reads the
// same: the library's rate, the floor's rate and the ratio of their times.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdint>

namespace bench {

// bytesPerIteration moved by each; ours and floor are the seconds summed over the
// iterations.
inline void reportBesideFloor(benchmark::State& state, double bytesPerIteration, double ours, double floor)
{
    double bytes = bytesPerIteration * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["floor_MB/s"] = bytes / floor / 1e6;
    state.counters["x_floor"] = ours / floor;
}

} // namespace bench
