// VarnholdBattleRunner: runs one headless battle between two warband records and prints its outcome, its step
// count and its final sync checksum.
#include "BattleRunner/BattleRunner.h"
#include "BattleRunner/PvpRunner.h"

#include "Config/CGameConfig.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace
{
std::string MakeUserFolder()
{
    const std::string userFolder = CGameConfig::FindLiveUserFolder();
    std::error_code ignored;
    std::filesystem::create_directories(userFolder, ignored);  // a folder that cannot be made leaves no event file
    return userFolder;
}

int RunPvp(std::span<const char* const> args)
{
    PvpRunnerOptions options;
    std::string error;
    if (!ParsePvpRunnerArguments(args, options, error))
    {
        std::fprintf(stderr, "VarnholdBattleRunner: %s\n%s", error.c_str(), BattleRunnerUsage());
        return static_cast<int>(PvpRunnerExit::BadArguments);
    }
    PvpRunnerResult result;
    const PvpRunnerExit exit = RunPvpBattle(options, MakeUserFolder(), result, error);
    if (exit == PvpRunnerExit::BadArguments)
    {
        std::fprintf(stderr, "VarnholdBattleRunner: %s\n", error.c_str());
        return static_cast<int>(exit);
    }
    std::fputs(FormatPvpRunnerResult(result).c_str(), stdout);
    if (exit != PvpRunnerExit::Done)
        std::fprintf(stderr, "VarnholdBattleRunner: %s\n", error.c_str());
    return static_cast<int>(exit);
}
}

int main(int argc, char** argv)
{
    // A tool for tests and measurements: a fresh user folder must not make a drawn run start the first run's
    // graphics auto-detection, which asks for a restart instead of drawing.
    CGameConfig::SetLiveFirstRunIgnored(true);
    BattleRunnerOptions options;
    std::string error;
    const std::size_t count = argc > 0 ? static_cast<std::size_t>(argc - 1) : 0;
    const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), count);
    if (IsPvpRunnerCommand(args))
        return RunPvp(args);
    if (!ParseBattleRunnerArguments(args, options, error))
    {
        std::fprintf(stderr, "VarnholdBattleRunner: %s\n%s", error.c_str(), BattleRunnerUsage());
        return 2;
    }
    const std::string userFolder = MakeUserFolder();
    BattleRunnerResult result;
    if (!RunBattle(options, userFolder, result, error))
    {
        std::fprintf(stderr, "VarnholdBattleRunner: %s\n", error.c_str());
        return 2;
    }
    std::fputs(FormatBattleRunnerResult(result).c_str(), stdout);
    return 0;
}
