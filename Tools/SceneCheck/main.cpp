// VarnholdSceneCheck: draws a level's props from an eye point, as the game's renderer sees them, and writes the
// frame as a BMP. Exit code 1, with the cause, when the level, a model or the device fails.
#include "Config/CGameConfig.h"
#include "SceneCheck/SceneCheck.h"

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

int main(int argc, char** argv)
{
    // A check tool: a fresh user folder must not start the first run's graphics auto-detection in a --frame, which
    // asks for a restart instead of drawing.
    CGameConfig::SetLiveFirstRunIgnored(true);
    SceneCheck::SceneCheckOptions options;
    std::string error;
    const std::size_t count = argc > 0 ? static_cast<std::size_t>(argc - 1) : 0;
    const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0), count);
    if (!SceneCheck::ParseSceneCheckArguments(args, options, error))
    {
        std::fprintf(stderr, "VarnholdSceneCheck: %s\n%s", error.c_str(), SceneCheck::SceneCheckUsage());
        return 2;
    }
    std::error_code ignored;
    options.output = std::filesystem::absolute(options.output, ignored).string();
    std::vector<std::uint32_t> texels;
    if (!SceneCheck::DrawScene(options, texels, error) || !SceneCheck::WriteSceneBmp(options.output, texels, error))
    {
        std::fprintf(stderr, "VarnholdSceneCheck: %s\n", error.c_str());
        return 1;
    }
    std::printf("drawn\n");
    return 0;
}
