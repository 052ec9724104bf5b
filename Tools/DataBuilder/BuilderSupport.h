#pragma once  // Tools/DataBuilder/BuilderSupport.h
#include <filesystem>
#include <string>
#include <vector>

namespace DataBuilder
{
// Prints "DataBuilder: <where>: <what> <value>" (no value part when value is empty) on the standard error and
// returns false, so a failed check reads `return Fail(...)`.
bool Fail(const std::string& where, const char* what, const std::string& value = {});

// The regular "*.xml" files of a folder, sorted by path; none for a missing folder.
std::vector<std::filesystem::path> ListXmlFiles(const std::filesystem::path& folder);
}
