#include "BuilderSupport.h"

#include "Common/XmlFile.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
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

std::vector<std::filesystem::path> ListXmlFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        if (entry.is_regular_file() && entry.path().extension() == ".xml")
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}
}
