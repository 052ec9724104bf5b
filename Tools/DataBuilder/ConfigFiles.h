#pragma once  // Tools/DataBuilder/ConfigFiles.h
#include <filesystem>

namespace DataBuilder
{
// Copies the shipped configuration ("Config.xml" with its revision), the five video presets
// ("DefaultConfigs/Config_00.xml" ... "Config_04.xml") and their thresholds ("DefaultConfigs/CfgBandwidth.lst")
// from the demo sources into the Data folder, replacing older copies. False, with a message naming the file,
// when a source is missing or a copy fails.
bool CopyConfigFiles(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder);
}
