#include "Platform/Win32/AtomicFile.h"

#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace Win32
{
bool WriteFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes)
{
    const std::string target = ResolvePath(path);
    const std::string temporary = target + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
    {
        OutputDebugFormat("Cannot write %s: %s\n", target.c_str(), std::strerror(errno));
        return false;
    }
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fflush(file) == 0 && written;
    written = ::fsync(::fileno(file)) == 0 && written;
    const int error = errno;
    written = std::fclose(file) == 0 && written;
    if (!written)
    {
        OutputDebugFormat("Cannot write %s: %s\n", target.c_str(), std::strerror(error));
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        OutputDebugFormat("Cannot replace %s: %s\n", target.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteFileAtomically(std::string_view path, std::string_view text)
{
    return WriteFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
}
