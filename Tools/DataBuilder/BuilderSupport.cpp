/*
 * Helpers the build steps share for reporting failures, loading XML and handling whole files. A
 * failure is printed once, by Fail at the level where it is found, and callers pass the false or
 * null upwards without printing again. LoadManifest builds on LoadXmlSource, and WriteFiles on
 * WriteBinaryFile.
 */
#include "BuilderSupport.h"

#include "Common/XmlFile.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace DataBuilder
{
bool Fail(const std::string& where, const char* what, const std::string& value)
{
    std::fprintf(stderr, "DataBuilder: %s: %s%s%s\n", where.c_str(), what, value.empty() ? "" : " ", value.c_str());
    return false;
}

bool LoadXmlSource(const std::filesystem::path& path, TiXmlDocument& document)
{
    const Common::XmlLoadResult result = Common::LoadXmlFile(path.string(), document, "DataBuilder");
    if (result != Common::XmlLoadResult::Ok)
        return Fail(path.filename().string(), "is not readable XML:", Common::ToString(result));
    return true;
}

const TiXmlElement* LoadManifest(const std::filesystem::path& path, const char* rootName, TiXmlDocument& document)
{
    if (!LoadXmlSource(path, document))
        return nullptr;
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), rootName) != 0)
    {
        Fail(path.string(), "the root element must be", rootName);
        // Fail returns a bool, so the null needs its own statement.
        return nullptr;
    }
    return root;
}

bool WriteBinaryFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::error_code error;
    // The error is not looked at: without the folder the file cannot open, and the check after
    // close reports that.
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show in the stream's state only after
    // this call.
    out.close();
    if (!out)
        return Fail(file.string(), "cannot be written");
    return true;
}

std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& folder, const char* extension)
{
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an empty range and no exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        if (entry.is_regular_file() && entry.path().extension() == extension)
            paths.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the steps take files in the same order on each
    // run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::filesystem::path> ListXmlFiles(const std::filesystem::path& folder)
{
    return ListFiles(folder, ".xml");
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteFiles(const FileBytes& files)
{
    for (const auto& [file, bytes] : files)
    {
        if (!WriteBinaryFile(file, bytes))
            return false;
    }
    return true;
}
}
