/*
 * Copies a fixed list of configuration files from the sources to the data folder. It stops at the
 * first that is missing or fails, and files copied before that stay.
 */
#include "ConfigFiles.h"

#include <cstdio>
#include <system_error>

namespace DataBuilder
{
bool CopyConfigFiles(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder)
{
    // Each path is relative to both folders, so a file keeps its subfolder in the target.
    static const char* const FILES[] = {
        "Config.xml",
        "DefaultConfigs/Config_00.xml",
        "DefaultConfigs/Config_01.xml",
        "DefaultConfigs/Config_02.xml",
        "DefaultConfigs/Config_03.xml",
        "DefaultConfigs/Config_04.xml",
        "DefaultConfigs/CfgBandwidth.lst",
    };
    for (const char* name : FILES)
    {
        const std::filesystem::path source = sourceFolder / name;
        const std::filesystem::path target = dataFolder / name;
        std::error_code error;
        // Tested ahead of the copy so that a missing source gets its own message; a folder of that
        // name is refused too.
        if (!std::filesystem::is_regular_file(source, error))
        {
            std::fprintf(stderr, "DataBuilder: missing demo source %s\n", source.c_str());
            return false;
        }
        std::filesystem::create_directories(target.parent_path(), error);
        if (error)
        {
            std::fprintf(stderr, "DataBuilder: cannot create %s: %s\n", target.parent_path().c_str(),
                error.message().c_str());
            return false;
        }
        // Without overwrite_existing, a second run would fail on the files of the first.
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
        {
            std::fprintf(stderr, "DataBuilder: cannot copy %s to %s: %s\n", source.c_str(), target.c_str(),
                error.message().c_str());
            return false;
        }
    }
    return true;
}
}
