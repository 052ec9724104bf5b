// Start-up cost of the data sheets on the demo data: loading every table of contents (with its localisation table
// of contents), resolving record names to ids, and fetching real demo records by name through the typed getters.
// Run from a Release build tree that has built the Data folder.
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/LocalizedStringManager.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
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

// Both managers started on the demo data, as the game starts them.
struct DemoManagers
{
    explicit DemoManagers(const std::string& root)
    {
        texts.Init("en", root);
        sheets.Init(&texts, root);
    }
    LocalizedStringManager texts;
    CDataSheetManager sheets;
};

void BM_LoadAllTablesOfContents(benchmark::State& state)
{
    const std::string root = BuildRoot();
    for (auto _ : state)
    {
        DemoManagers managers(root);
        benchmark::DoNotOptimize(managers.sheets.GetSheetId("Shake_Heavy"));
    }
}
BENCHMARK(BM_LoadAllTablesOfContents)->Unit(benchmark::kMicrosecond);

void BM_LookUpTenThousandRecordNames(benchmark::State& state)
{
    DemoManagers managers(BuildRoot());
    CDataSheetManager& sheets = managers.sheets;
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

// Ten thousand requests by name, cycling through real demo records of seven classes: each resolves the name and
// fetches the record through its class's getter. Null counts as a miss, which would make the figure meaningless.
std::int64_t FetchTenThousand(CDataSheetManager& sheets)
{
    static const char* const UNITS[] = {"Unit_Veskar_Warden", "Unit_Veskar_Seer", "Unit_Veskar_Archer"};
    static const char* const SKILLS[] = {"Skill_ShieldBash", "Skill_Fireburst", "Skill_FrostNova"};
    static const char* const EFFECTS[] = {"Eff_Burn", "Eff_Stun", "Eff_Chill"};
    static const char* const WEAPONS[] = {"Weapon_Longsword", "Weapon_Shortbow"};
    static const char* const ARMOURS[] = {"Armor_Leather", "Armor_Plate"};
    static const char* const WARBANDS[] = {"CAMP_OfficialWarband.warband", "PVP_Warband_Veskars.warband"};
    std::int64_t found = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const auto k = static_cast<std::size_t>(i / 7);
        switch (i % 7)
        {
        case 0: found += sheets.GetDataSheet<DataSheet_Unit>(UNITS[k % 3]) != nullptr; break;
        case 1: found += sheets.GetDataSheet<DataSheet_Skill>(SKILLS[k % 3]) != nullptr; break;
        case 2: found += sheets.GetDataSheet<DataSheet_Effect>(EFFECTS[k % 3]) != nullptr; break;
        case 3: found += sheets.GetDataSheet<DataSheet_Weapon>(WEAPONS[k % 2]) != nullptr; break;
        case 4: found += sheets.GetDataSheet<DataSheet_Armor>(ARMOURS[k % 2]) != nullptr; break;
        case 5: found += sheets.GetDataSheet<DataSheet_WarBand>(WARBANDS[k % 2]) != nullptr; break;
        default: found += sheets.GetGameDesignData() != nullptr; break;
        }
    }
    return found;
}

// Every record already cached, as during play.
void BM_FetchTenThousandDemoRecordsByName(benchmark::State& state)
{
    DemoManagers managers(BuildRoot());
    CDataSheetManager& sheets = managers.sheets;
    if (FetchTenThousand(sheets) != 10000)
    {
        state.SkipWithError("a demo record was not found beside the benchmark's build tree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(FetchTenThousand(sheets));
}
BENCHMARK(BM_FetchTenThousandDemoRecordsByName)->Unit(benchmark::kMicrosecond);

// The same requests on a manager fresh from Init: the first request of each record reads its database and its
// binary form (and those of the records it refers to), with their texts.
void BM_FetchTenThousandDemoRecordsByNameFromCold(benchmark::State& state)
{
    const std::string root = BuildRoot();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto managers = std::make_unique<DemoManagers>(root);
        state.ResumeTiming();
        if (FetchTenThousand(managers->sheets) != 10000)
        {
            state.SkipWithError("a demo record was not found beside the benchmark's build tree");
            return;
        }
        state.PauseTiming();
        managers.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FetchTenThousandDemoRecordsByNameFromCold)->Unit(benchmark::kMicrosecond);
}
