#pragma once  // Src/Platform/Win32/Files.h
#include "Platform/Win32/Win32Types.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace Win32
{
// Turns a game path into the file system's path: backslashes become "/", runs of separators collapse, and each
// component that does not exist as spelled is matched case-insensitively (ASCII) against its folder's entries,
// the first match in byte order winning. Components past the first one that matches nothing stay as spelled, so
// the result also names files and folders about to be made. "." and ".." pass through unchanged: callers that
// take names from outside check them first. No length bound of its own. Any thread.
std::string ResolvePath(std::string_view path);

// fopen through ResolvePath. Null when the file cannot be opened (errno as fopen left it).
std::FILE* FileOpen(std::string_view path, const char* mode);

// Attributes of a file or folder (FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL, plus READONLY when it cannot
// be written), or INVALID_FILE_ATTRIBUTES with the last error: ERROR_FILE_NOT_FOUND when the folder exists but
// the name does not, ERROR_PATH_NOT_FOUND when a folder on the way is missing, ERROR_ACCESS_DENIED,
// ERROR_FILENAME_EXCED_RANGE, or ERROR_INVALID_NAME for an empty path.
DWORD GetFileAttributesA(std::string_view path);
DWORD GetFileAttributesW(std::u16string_view path);

// Makes one folder. False with the last error: ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND (parent missing),
// ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME for an empty path.
bool CreateDirectoryA(std::string_view path);
bool CreateDirectoryW(std::u16string_view path);

// The user's documents folder, without a trailing slash: $XDG_DOCUMENTS_DIR when set, else $HOME/Documents
// (the home folder from the password database when HOME is unset). Any thread.
std::string GetDocumentsFolder();
}
