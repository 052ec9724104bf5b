/*
 * Resolves a relative path against the folder of the running executable and folds its dot segments
 * as text, without asking the file system.
 */
#include "Support/TestPaths.h"

#include <filesystem>

namespace TestSupport
{
std::string FromTestBinary(const char* relativePath)
{
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    return (binary.parent_path() / relativePath).lexically_normal().string();
}
}
