/*
 * Finds the optimised programs through environment variables, giving an empty string when a
 * variable is unset, empty or names no regular file.
 */
#include "Support/ReleasePrograms.h"

#include <cstdlib>
#include <filesystem>

namespace TestSupport
{
namespace
{
std::string ProgramNamedBy(const char* variable)
{
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0')
        return {};
    // With an error code a bad path gives an empty result instead of an exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return {};
    // Made absolute at once, so the path still holds after a test changes its working folder.
    return std::filesystem::absolute(path, error).lexically_normal().string();
}
}

const char* const RELEASE_PROGRAM_SKIP =
    "needs the run tree's optimised programs: test.sh names them in VARNHOLD_RELEASE_GAME and "
    "VARNHOLD_RELEASE_BATTLE_RUNNER";

std::string ReleaseGame() { return ProgramNamedBy("VARNHOLD_RELEASE_GAME"); }

std::string ReleaseBattleRunner() { return ProgramNamedBy("VARNHOLD_RELEASE_BATTLE_RUNNER"); }
}
