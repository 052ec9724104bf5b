#include "Common/PathName.h"

#include "Common/DebugOutput.h"

#include <string>

namespace Common
{
bool IsValidPathName(std::string_view name, std::size_t maxLength)
{
    const std::string shown(name.substr(0, 64));
    if (name.empty())
    {
        DebugPrint("Refused name: empty\n");
        return false;
    }
    if (name.size() > maxLength)
    {
        DebugPrint("Refused name \"%s...\": %zu bytes, at most %zu allowed\n", shown.c_str(), name.size(), maxLength);
        return false;
    }
    if (name == "." || name == "..")
    {
        DebugPrint("Refused name \"%s\": not a file name\n", shown.c_str());
        return false;
    }
    for (const char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
        {
            DebugPrint("Refused name: it holds a separator or control character (byte 0x%02X)\n", byte);
            return false;
        }
    }
    return true;
}

bool HasParentComponent(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}
}
