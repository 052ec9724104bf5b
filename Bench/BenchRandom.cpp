/*
 * Times single draws from the two random generators, and a ranged draw beside the raw one.
 */
#include "Common/CrtRandom.h"
#include "Common/Sfmt.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_SfmtNext32(benchmark::State& state)
{
    // A fixed seed makes every run draw the same sequence, so runs compare like with like.
    SfmtSeed(1234);
    for (auto _ : state)
        benchmark::DoNotOptimize(SfmtNext32());
}
BENCHMARK(BM_SfmtNext32);

void BM_RandomRange(benchmark::State& state)
{
    SfmtSeed(1234);
    for (auto _ : state)
        benchmark::DoNotOptimize(RandomRange(1, 100));
}
BENCHMARK(BM_RandomRange);

void BM_CrtRand(benchmark::State& state)
{
    Common::CrtSrand(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Common::CrtRand());
}
BENCHMARK(BM_CrtRand);
}
