#pragma once  // Tools/DataBuilder/BuilderSupport.h
#include <filesystem>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace DataBuilder
{
// Prints "DataBuilder: <where>: <what> <value>" (no value part when value is empty) on the standard error and
// returns false, so a failed check reads `return Fail(...)`.
bool Fail(const std::string& where, const char* what, const std::string& value = {});

// Reads a source through the game's XML loader (bounded size and nesting); false with one message naming the
// source's file name when it cannot be read or does not parse.
bool LoadXmlSource(const std::filesystem::path& path, TiXmlDocument& document);

// The manifest of a cooking step through LoadXmlSource, with its root element, which must be named rootName;
// null (one message) otherwise. The root belongs to the document.
const TiXmlElement* LoadManifest(const std::filesystem::path& path, const char* rootName, TiXmlDocument& document);

// Writes the bytes as the whole file, making its folders first; false with one message when it cannot.
bool WriteBinaryFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// The regular files of a folder with that extension (".xml"), sorted by path; none for a missing folder.
std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& folder, const char* extension);
std::vector<std::filesystem::path> ListXmlFiles(const std::filesystem::path& folder);

// Each source file's bytes, read whole (a step checks its sources before it writes any).
using FileBytes = std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>>;
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path);
// Writes every file of the list (WriteBinaryFile); false at the first that cannot be written.
bool WriteFiles(const FileBytes& files);
}
