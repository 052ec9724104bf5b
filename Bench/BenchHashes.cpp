/*
 * Measures the string and buffer hashes: two benchmarks hash one short fixed name, and the third
 * runs over a generated buffer in a small and a large size to give bytes per second.
 */
#include "Common/Crc32.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
// A typical cache key: a 16-character asset or GUI object name.
constexpr const char NAME[] = "Gui/Button_Close";

void BM_Crc32Strings(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Strings(NAME, "Hover", 0));
}
BENCHMARK(BM_Crc32Strings);

void BM_HashString(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Common::HashString(NAME));
}
BENCHMARK(BM_HashString);

void BM_Crc32Buffer(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
    // As 31 is odd, the pattern runs through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31u + 7u);
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Buffer(static_cast<std::uint32_t>(bytes.size()), bytes.data()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Buffer)->Arg(16)->Arg(64 * 1024);
}
