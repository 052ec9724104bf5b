#pragma once  // Src/libs/Common/PathName.h
#include <cstddef>
#include <string_view>

namespace Common
{
// What keeps a name from being a single path component; None for a name that can be one.
enum class PathNameFault
{
    None,
    Empty,
    TooLong,
    NotAFileName,  // "." or ".."
    ForbiddenByte  // "/", "\" or a control character (below 0x20, or 0x7F)
};

// The index of the name's first "/", "\" or control character; npos for none. Any thread.
std::size_t FindForbiddenByte(std::string_view name);

// The fault of the name as IsValidPathName judges it, without a log line. Any thread.
PathNameFault FindPathNameFault(std::string_view name, std::size_t maxLength);

// The one check for a name that becomes a single component of a path (profile, save and colour-scheme names,
// names from files or peers): not empty, at most maxLength bytes, no "/" or "\", not "." or "..", no control
// characters (below 0x20, or 0x7F). False with one log line naming what is wrong. Any thread.
bool IsValidPathName(std::string_view name, std::size_t maxLength);

// True when the relative path has a ".." component (separators "/" and "\"), so it could climb out of the
// folder it is joined to.
bool HasParentComponent(std::string_view path);
}
