/*
 * Judges names and paths by their bytes alone, without asking the file system. FindPathNameFault
 * returns the first fault it meets, and IsValidPathName turns that into a bool and a log line.
 * HasParentComponent works on its own, on a whole path.
 */
#include "Common/PathName.h"

#include "Common/DebugOutput.h"

#include <string>

namespace Common
{
namespace
{
bool IsForbiddenByte(char c)
{
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below 0x20;
    // as unsigned it is 195 and passes.
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
}
}

std::size_t FindForbiddenByte(std::string_view name)
{
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        if (IsForbiddenByte(name[i]))
            return i;
    }
    return std::string_view::npos;
}

PathNameFault FindPathNameFault(std::string_view name, std::size_t maxLength)
{
    if (name.empty())
        return PathNameFault::Empty;
    if (name.size() > maxLength)
        return PathNameFault::TooLong;
    if (name == "." || name == "..")
        return PathNameFault::NotAFileName;
    return FindForbiddenByte(name) != std::string_view::npos ? PathNameFault::ForbiddenByte : PathNameFault::None;
}

bool IsValidPathName(std::string_view name, std::size_t maxLength)
{
    const std::string shown(name.substr(0, 64));
    switch (FindPathNameFault(name, maxLength))
    {
    case PathNameFault::None:
        return true;
    case PathNameFault::Empty:
        DebugPrint("Refused name: empty\n");
        return false;
    case PathNameFault::TooLong:
        DebugPrint("Refused name \"%s...\": %zu bytes, at most %zu allowed\n", shown.c_str(), name.size(), maxLength);
        return false;
    case PathNameFault::NotAFileName:
        DebugPrint("Refused name \"%s\": not a file name\n", shown.c_str());
        return false;
    case PathNameFault::ForbiddenByte:
        // This fault means the search finds a byte, so its result is a valid index here.
        DebugPrint("Refused name: it holds a separator or control character (byte 0x%02X)\n",
                   static_cast<unsigned char>(name[FindForbiddenByte(name)]));
        return false;
    }
    return false;
}

bool HasParentComponent(std::string_view path)
{
    std::size_t start = 0;
    // With "a/..", start goes 0, 2 and the second piece equals "..". "a..b" is one piece and
    // passes. A trailing separator leaves start at size, an empty last piece.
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
