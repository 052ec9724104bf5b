/*
 * Maps Windows-style paths and file calls onto the POSIX file system. FileOpen, GetFileAttributesA
 * and CreateDirectoryA first pass their path through ResolvePath, which fixes separators and
 * letter case against what is on disk. The two calls that report a last error translate errno with
 * ErrorFromErrno, and the W variants convert to UTF-8 and forward. No state is kept, so each call
 * looks at the disk again.
 */
#include "Platform/Win32/Files.h"

#include "Platform/Win32/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Win32
{
namespace
{
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // Only A to Z are folded; the bytes of non-ASCII UTF-8 characters must match exactly.
        const auto lowerA = static_cast<unsigned char>(a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]);
        const auto lowerB = static_cast<unsigned char>(b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i]);
        if (lowerA != lowerB)
            return false;
    }
    return true;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a link whose target is missing still counts as an existing
    // name.
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry of the folder whose name matches ignoring case; the byte-order first of several. Empty when none.
std::string FindEntryIgnoringCase(const std::string& folder, std::string_view name)
{
    // The folder is empty for the first component of a relative path, which is looked up in the
    // working directory.
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr)
        return {};
    std::string best;
    while (const dirent* entry = ::readdir(directory))
    {
        const std::string_view entryName(entry->d_name);
        if (EqualsIgnoringAsciiCase(entryName, name) && (best.empty() || entryName < best))
            best = entryName;
    }
    ::closedir(directory);
    return best;
}

DWORD ErrorFromErrno(int error, const std::string& resolvedPath)
{
    switch (error)
    {
    case ENOENT:
    {
        // Windows tells a missing name in an existing folder from a missing folder on the way.
        const std::size_t slash = resolvedPath.find_last_of('/');
        // The parent of "a/b" is "a", that of "/x" is "/", and a bare "x" has the working
        // directory.
        const std::string parent = slash == std::string::npos ? "." : resolvedPath.substr(0, slash == 0 ? 1 : slash);
        struct stat info{};
        const bool parentIsFolder = ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        return parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
    }
}
}

std::string ResolvePath(std::string_view path)
{
    std::string normalized(path);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');

    std::vector<std::string_view> components;
    const std::string_view view(normalized);
    std::size_t start = 0;
    while (start <= view.size())
    {
        // A missing slash is clipped to the end of the text, so the last component is taken too.
        // In "a//b" the second slash is found at its own start and adds no component.
        const std::size_t slash = std::min(view.find('/', start), view.size());
        if (slash > start)
            components.push_back(view.substr(start, slash - start));
        start = slash + 1;
    }

    const bool absolute = !view.empty() && view.front() == '/';
    // A path of separators alone has no components, so "/" does not become "//".
    const bool trailingSlash = !view.empty() && view.back() == '/' && !components.empty();
    std::string resolved = absolute ? "/" : "";
    bool matching = true;  // false once a component matched nothing: what follows cannot exist yet
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        const std::string_view component = components[i];
        // Kept without the separator added below, as the folder to search for this component.
        const std::string folder = resolved;
        if (i > 0)
            resolved += '/';
        // Example: with "data/Maps" on disk, "Data\MAPS\New\x.txt" matches "data", then "Maps";
        // "New" matches nothing, so it and "x.txt" are appended as spelled.
        if (!matching || component == "." || component == "..")
        {
            resolved += component;
            continue;
        }
        const std::string exact = resolved + std::string(component);
        // An exact name wins over other spellings and saves reading the folder.
        if (Exists(exact))
        {
            resolved = exact;
            continue;
        }
        const std::string found = FindEntryIgnoringCase(folder, component);
        if (found.empty())
        {
            matching = false;
            resolved += component;
        }
        else
        {
            resolved += found;
        }
    }
    if (trailingSlash)
        resolved += '/';
    return resolved;
}

std::FILE* FileOpen(std::string_view path, const char* mode)
{
    return std::fopen(ResolvePath(path).c_str(), mode);
}

DWORD GetFileAttributesA(std::string_view path)
{
    if (path.empty())
    {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string resolved = ResolvePath(path);
    struct stat info{};
    // stat follows links, so a link to a folder reports the folder's attributes.
    if (::stat(resolved.c_str(), &info) != 0)
    {
        SetLastError(ErrorFromErrno(errno, resolved));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (::access(resolved.c_str(), W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

DWORD GetFileAttributesW(std::u16string_view path)
{
    return GetFileAttributesA(Utf16ToUtf8(path));
}

bool CreateDirectoryA(std::string_view path)
{
    if (path.empty())
    {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const std::string resolved = ResolvePath(path);
    if (::mkdir(resolved.c_str(), 0777) != 0)
    {
        // Copied at once, because later library calls may change errno.
        const int error = errno;
        // For mkdir, ENOENT concerns the way to the new folder and not its own name, so the parent
        // check in ErrorFromErrno is bypassed.
        SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error, resolved));
        return false;
    }
    return true;
}

bool CreateDirectoryW(std::u16string_view path)
{
    return CreateDirectoryA(Utf16ToUtf8(path));
}

std::string GetDocumentsFolder()
{
    std::string folder;
    // An empty variable is treated like an unset one, here and for HOME.
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents != nullptr && documents[0] != '\0')
    {
        folder = documents;
    }
    else
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0')
        {
            const passwd* user = ::getpwuid(::getuid());
            home = user != nullptr ? user->pw_dir : "";
        }
        folder = std::string(home) + "/Documents";
    }
    // The length test leaves a lone "/" intact, while "/home/docs//" becomes "/home/docs".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}
}
