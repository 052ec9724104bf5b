#pragma once  // Tests/Fuzz/FuzzSupport.h
// What the fuzz targets share: a scratch folder of the process for readers that take a path, a read stream over
// the input for readers that take a FILE*, and the built data folder for targets that read the game's own files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>

namespace FuzzSupport
{
// A folder of this process's own below the system's temporary folder, made on first use and removed at exit (the
// name is never destroyed, so the exit handler can still read it).
inline const std::string& ScratchFolder()
{
    static const std::string* folder = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::perror("mkdtemp");
            std::abort();
        }
        auto* made = new std::string(pattern);
        std::atexit(
            []
            {
                std::error_code error;
                std::filesystem::remove_all(ScratchFolder(), error);
            });
        return made;
    }();
    return *folder;
}

// Writes bytes to path (its folders made as needed); aborts when the file cannot be written, which is the
// harness's fault and must not pass for a finding of the reader's.
inline void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()))
    {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(file);
}

// The input as a file below the scratch folder; its path.
inline std::string WriteInput(const std::uint8_t* data, std::size_t size, const std::string& relativePath)
{
    const std::string path = ScratchFolder() + "/" + relativePath;
    WriteFile(path, std::span<const std::uint8_t>(data, size));
    return path;
}

// A read stream over a copy of the bytes (an empty one for no bytes); the caller closes it.
inline std::FILE* OpenBytes(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size))
        std::abort();
    std::rewind(file);
    return file;
}

// The folder that holds the data builder's "Data" (VARNHOLD_FUZZ_DATA_ROOT, set by scripts/fuzz.sh), "" without
// it: targets that read the game's own files beside the input then run without them.
inline std::string BuiltDataRoot()
{
    const char* root = std::getenv("VARNHOLD_FUZZ_DATA_ROOT");
    return root != nullptr ? std::string(root) : std::string();
}
}
