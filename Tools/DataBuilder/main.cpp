// Builds the game's Data folder from the readable demo sources, or shows what a built one holds.
//   VarnholdDataBuilder <demo source folder> <output Data folder>
//   VarnholdDataBuilder --show-warband <Data folder> <warband record name> [<language>]
#include "ConfigFiles.h"
#include "DataSheetSources.h"
#include "LevelFiles.h"
#include "ScriptFiles.h"
#include "AnimationFiles.h"
#include "DemoSounds.h"
#include "DemoEffects.h"
#include "DemoParticles.h"
#include "DemoGui.h"
#include "DemoTextures.h"
#include "DemoVideos.h"
#include "SplashImage.h"
#include "WarbandReport.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
int Usage(const char* program)
{
    std::fprintf(stderr,
        "usage: %s <demo source folder> <output Data folder>\n"
        "       %s --show-warband <Data folder> <warband record name> [<language, e.g. en or fr>]\n",
        program, program);
    return 2;
}

int Build(const std::filesystem::path& sources, const std::filesystem::path& output)
{
    std::error_code error;
    std::filesystem::create_directories(output, error);
    if (error)
    {
        std::fprintf(stderr, "DataBuilder: cannot create %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    if (!DataBuilder::WriteSplashScreen((output / "SplashScreen.bmp").string()))
        return 1;
    if (!DataBuilder::CopyConfigFiles(sources, output))
        return 1;
    if (!DataBuilder::BuildDataSheets(sources, output))
        return 1;
    // The level checks look for the cooked textures and particle layouts that the levels' nodes name: those are
    // written first.
    if (!DataBuilder::BuildDemoTextures(sources, output))
        return 1;
    if (!DataBuilder::BuildDemoEffects(sources, output))
        return 1;
    if (!DataBuilder::BuildDemoParticles(sources, output))
        return 1;
    if (!DataBuilder::BuildLevels(sources, output))
        return 1;
    if (!DataBuilder::BuildScripts(sources, output))
        return 1;
    if (!DataBuilder::WriteDemoAnimations(sources, output))
        return 1;
    if (!DataBuilder::WriteDemoSounds(output))
        return 1;
    if (!DataBuilder::WriteDemoVideos(output))
        return 1;
    if (!DataBuilder::BuildDemoGui(sources, output, "/usr/share/fonts/truetype/dejavu",
                                   "/usr/share/doc/fonts-dejavu-core/copyright"))
        return 1;
    return 0;
}
}

int main(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : "builder";
    if (argc >= 2 && std::strcmp(argv[1], "--show-warband") == 0)
    {
        if (argc != 4 && argc != 5)
            return Usage(program);
        return DataBuilder::PrintWarband(argv[2], argv[3], argc == 5 ? argv[4] : "en", stdout) ? 0 : 1;
    }
    if (argc != 3)
        return Usage(program);
    return Build(argv[1], argv[2]);
}
