// Builds the game's Data folder from the readable demo sources.
//   VarnholdDataBuilder <demo source folder> <output Data folder>
#include "ConfigFiles.h"
#include "DataSheetSources.h"
#include "SplashImage.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <demo source folder> <output Data folder>\n", argc > 0 ? argv[0] : "builder");
        return 2;
    }
    const std::filesystem::path output(argv[2]);
    std::error_code error;
    std::filesystem::create_directories(output, error);
    if (error)
    {
        std::fprintf(stderr, "DataBuilder: cannot create %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    if (!DataBuilder::WriteSplashScreen((output / "SplashScreen.bmp").string()))
        return 1;
    if (!DataBuilder::CopyConfigFiles(argv[1], output))
        return 1;
    if (!DataBuilder::BuildDataSheets(argv[1], output))
        return 1;
    return 0;
}
