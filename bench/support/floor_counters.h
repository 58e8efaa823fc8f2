// The counters a benchmark prints beside its floor, so that every one reads the same: for
// bytes, the library's rate, the floor's rate and the ratio of their times; for timed
// work, the floor's time and the ratio.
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

// ours and floor are the seconds summed over the iterations.
inline void reportTimeBesideFloor(benchmark::State& state, double ours, double floor)
{
    state.counters["floor_ms"] = benchmark::Counter(floor * 1000, benchmark::Counter::kAvgIterations);
    state.counters["x_floor"] = ours / floor;
}

} // namespace bench
