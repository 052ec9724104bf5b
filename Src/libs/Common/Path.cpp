/*
 * Keeps the three forms of a path in step, creates chains of folders, rewrites separators and
 * computes file checksums. CreateDirectoryRecursive ties the path parts together: it normalises a
 * copy, refreshes its other forms, then calls itself on the parent before creating the folder.
 * Code that writes to path directly must call Refresh before using parent or wide.
 */
#include "Common/Path.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Common
{
void PathBuffer::Set(const char* text)
{
    std::snprintf(path, SIZE, "%s", text != nullptr ? text : "");
    Refresh();
}

void PathBuffer::Refresh()
{
    // The array may have been filled directly, so it is terminated before the string calls read
    // it.
    path[SIZE - 1] = '\0';
    const char* lastSlash = std::strrchr(path, '/');
    // "a/b/c" gives "a/b". A slash at the very start gives length 0, so "/a" has an empty parent,
    // just like "a".
    const std::size_t parentLength = lastSlash != nullptr ? static_cast<std::size_t>(lastSlash - path) : 0;
    std::memcpy(parent, path, parentLength);
    parent[parentLength] = '\0';

    const std::u16string converted = ::Win32::Utf8ToUtf16(path);
    const std::size_t length = std::min(converted.size(), SIZE - 1);
    std::copy_n(converted.data(), length, wide);
    wide[length] = u'\0';
}

bool CreateDirectoryRecursive(const PathBuffer& requested)
{
    // Work on a normalised copy, so backslash paths climb like slash paths and "a/b/" means "a/b".
    auto path = std::make_unique<PathBuffer>();
    std::memcpy(path->path, requested.path, PathBuffer::SIZE);
    std::size_t length = NormalizeSlashes(path->path);
    // Stopping at length 1 keeps a lone "/" from becoming an empty path.
    while (length > 1 && path->path[length - 1] == '/')
        path->path[--length] = '\0';
    path->Refresh();

    // Anything already at this path answers false, a plain file as well as a folder.
    if (::Win32::GetFileAttributesW(path->wide) != ::Win32::INVALID_FILE_ATTRIBUTES)
        return false;
    switch (::Win32::GetLastError())
    {
    // These errors are taken to mean that the folder or something above it is missing, so creation
    // is tried; any other error ends the attempt.
    case ::Win32::ERROR_FILE_NOT_FOUND:
    case ::Win32::ERROR_PATH_NOT_FOUND:
    case ::Win32::ERROR_NOT_READY:
    case ::Win32::ERROR_BAD_NETPATH:
    case ::Win32::ERROR_INVALID_PARAMETER:
    case ::Win32::ERROR_INVALID_NAME:
        break;
    default:
        return false;
    }
    if (path->parent[0] != '\0')
    {
        // Held on the heap because a PathBuffer takes 8 KB and the recursion keeps two alive per
        // level. With only "a" present, "a/b/c" creates "a/b" on the way back, then "a/b/c".
        auto parent = std::make_unique<PathBuffer>();
        parent->Set(path->parent);
        CreateDirectoryRecursive(*parent);  // an existing parent answers false; this folder's creation decides
    }
    return ::Win32::CreateDirectoryW(path->wide);
}
}

std::size_t NormalizeSlashes(char* text)
{
    std::size_t length = 0;
    for (; text[length] != '\0'; ++length)
    {
        if (text[length] == '\\')
            text[length] = '/';
    }
    return length;
}

bool ToWindowsPath(char* destination, std::size_t count, const char* source)
{
    std::size_t written = 0;
    bool previousWasSeparator = false;
    // The limit counts characters read, including dropped separators, so written never passes
    // count and the terminator fits at destination[count]. "a//b" with count 3 gives "a\".
    for (std::size_t i = 0; i < count && source[i] != '\0'; ++i)
    {
        const bool separator = source[i] == '/' || source[i] == '\\';
        if (separator && previousWasSeparator)
            continue;
        destination[written++] = separator ? '\\' : source[i];
        previousWasSeparator = separator;
    }
    destination[written] = '\0';
    return true;
}

std::uint32_t ReadFileChecksum(const char* fileName)
{
    constexpr std::uint32_t FAILED = 0xFFFFFFFFu;
    // The deleter closes the file on every return below; it is not run for a null pointer.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::Win32::FileOpen(fileName, "rb"), &std::fclose);
    if (!file)
    {
        Common::DebugPrint("ReadFileChecksum: cannot open %s\n", fileName);
        return FAILED;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0)
    {
        // Crc32Buffer is given a 32-bit length, so this bound keeps the cast at the end exact.
        if (bytes.size() + got > 0xFFFFFFFFu)
        {
            Common::DebugPrint("ReadFileChecksum: %s is larger than 4 GiB\n", fileName);
            return FAILED;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(file.get()))
    {
        Common::DebugPrint("ReadFileChecksum: read error in %s\n", fileName);
        return FAILED;
    }
    return Crc32Buffer(static_cast<std::uint32_t>(bytes.size()), bytes.data());
}
