#pragma once  // Tools/DataBuilder/BuilderSupport.h
#include <filesystem>
#include <string>
#include <vector>

class TiXmlDocument;

namespace DataBuilder
{
// Prints "DataBuilder: <where>: <what> <value>" (no value part when value is empty) on the standard error and
// returns false, so a failed check reads `return Fail(...)`.
bool Fail(const std::string& where, const char* what, const std::string& value = {});

// Reads a source through the game's XML loader (bounded size and nesting); false with one message naming the
// source's file name when it cannot be read or does not parse.
bool LoadXmlSource(const std::filesystem::path& path, TiXmlDocument& document);

// The regular "*.xml" files of a folder, sorted by path; none for a missing folder.
std::vector<std::filesystem::path> ListXmlFiles(const std::filesystem::path& folder);
}
