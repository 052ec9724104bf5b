#pragma once  // Src/Game/Script/ScriptFileAccess.h
#include <cstddef>
#include <string>

// How scripts reach files: game paths relative to the working folder, through the case-insensitive resolver.
namespace ScriptFileAccess
{
// An absolute path (a leading separator or a drive letter) or one with a ".." component.
bool IsOutsideGameFolder(const char* path);

// The whole file into outBytes. False with a reason in outError when it cannot be opened or read, or when it holds
// more than maxBytes (0: no bound).
bool ReadWhole(const char* path, std::size_t maxBytes, std::string& outBytes, std::string& outError);
}
