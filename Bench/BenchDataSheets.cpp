// Start-up cost of the data sheets on the demo data: loading every table of contents (with its localisation table
// of contents), and resolving record names to ids. Run from a Release build tree that has built the Data folder.
#include "Database/CDataSheetManager.h"
#include "Database/LocalizedStringManager.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The benchmark executable sits in <build>/Bench; the data builder writes <build>/Data.
std::string BuildRoot()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().string() + "/";
}

void BM_LoadAllTablesOfContents(benchmark::State& state)
{
    const std::string root = BuildRoot();
    for (auto _ : state)
    {
        LocalizedStringManager texts;
        texts.Init("en", root);
        CDataSheetManager sheets;
        sheets.Init(&texts, root);
        benchmark::DoNotOptimize(sheets.GetSheetId("Shake_Heavy"));
    }
}
BENCHMARK(BM_LoadAllTablesOfContents)->Unit(benchmark::kMicrosecond);

void BM_LookUpTenThousandRecordNames(benchmark::State& state)
{
    const std::string root = BuildRoot();
    LocalizedStringManager texts;
    texts.Init("en", root);
    CDataSheetManager sheets;
    sheets.Init(&texts, root);
    const std::vector<std::string> names = {
        "Shake_Light", "Shake_Medium", "Shake_Heavy", "Shake_Impact", "Shake_Collapse", "No_Such_Record"};
    if (sheets.GetSheetId("Shake_Heavy") == -1)
    {
        state.SkipWithError("the demo data was not found beside the benchmark's build tree");
        return;
    }
    for (auto _ : state)
    {
        std::int64_t found = 0;
        for (int i = 0; i < 10000; ++i)
            found += sheets.GetSheetId(names[static_cast<std::size_t>(i) % names.size()].c_str()) != -1;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LookUpTenThousandRecordNames)->Unit(benchmark::kMicrosecond);
}
