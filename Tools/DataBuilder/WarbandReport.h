#pragma once  // Tools/DataBuilder/WarbandReport.h
#include <cstdio>
#include <filesystem>
#include <string>

namespace DataBuilder
{
// Prints a warband of a built Data folder to out, read through the game's own managers in the given language:
// its faction, gold and runes, then one line per unit with its localized name, record name, level, role, energy,
// armour and the weapons of both slots. False, with a message on the standard error, when the warband is not
// found.
bool PrintWarband(const std::filesystem::path& dataFolder, const std::string& warbandName,
    const std::string& language, std::FILE* out);
}
