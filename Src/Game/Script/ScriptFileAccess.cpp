/*
 * Decides whether a script's path leaves the game folder, and reads a whole file into a string
 * with an optional size bound. ReadWhole does not test the path itself, so a caller that wants
 * that rule asks IsOutsideGameFolder first.
 */
#include "Script/ScriptFileAccess.h"

#include "Common/PathName.h"
#include "Platform/Win32/Files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ScriptFileAccess
{
bool IsOutsideGameFolder(const char* path)
{
    // An empty path stops at its terminator, which is no letter, so path[1] is not read.
    const bool absolute = path[0] == '/' || path[0] == '\\' ||
                          (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
    return absolute || Common::HasParentComponent(path);
}

bool ReadWhole(const char* path, std::size_t maxBytes, std::string& outBytes, std::string& outError)
{
    outBytes.clear();
    std::FILE* file = ::Win32::FileOpen(path, "rb");
    if (file == nullptr)
    {
        outError = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[8192];
    std::size_t count = 0;
    bool tooLarge = false;
    while (!tooLarge && (count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    {
        outBytes.append(buffer, count);
        // Tested after each block, so reading stops at most one buffer past the bound, and a file
        // of exactly maxBytes passes.
        tooLarge = maxBytes != 0 && outBytes.size() > maxBytes;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge)
        outError = std::string(path) + " holds more than " + std::to_string(maxBytes) + " bytes";
    else if (failed)
        outError = std::string("cannot read ") + path;
    return !tooLarge && !failed;
}
}
