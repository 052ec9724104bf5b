#pragma once  // Src/libs/QelRenderer/Io/IOSTreamDiskNoPackage.h
#include <cstdio>
#include <memory>

#include "QelRenderer/Io/IOSTreamBase.h"

namespace QelRenderer
{
// A file read or written straight through the C library (textures read in parts, clipmaps, sound streaming).
// Skips are kept and applied by the next Read; a Read reads its whole count or nothing. One thread at a time.
class IOSTreamDiskNoPackage : public IOSTreamBase
{
public:
    // Characters a path keeps once normalised.
    static constexpr std::size_t PATH_LENGTH = 259;

    IOSTreamDiskNoPackage() = default;
    ~IOSTreamDiskNoPackage() override;

    // Close, then open the normalised path ("rb", "wb"); false when the file cannot be opened.
    bool OpenRead(const char* path) override;
    bool OpenWrite(const char* path) override;
    bool Close() override;
    // Only notes the seek back; the next Read applies it.
    bool Rewind() override;
    bool IsReading() const override { return m_reading; }
    // 1 when the whole count was read; 0 when not reading, when a pending seek fails or at the end of the file.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    // 1 when the whole count was written; 0 when not writing.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    bool Skip(std::int32_t count) override;
    // While reading, the file's length (0 when it cannot be measured); -1 otherwise.
    std::int32_t GetSize() override;
    // Reads count bytes once into a block the stream keeps, then serves the same bytes to every call of that
    // count while the file position moves on by count each time. False for another count, or when the first read
    // failed.
    bool ReadBlock(void* buffer, std::int32_t count) override;
    // Frees the block; later ReadBlock calls fail.
    void FreeBlock() override;
    std::uint64_t GetPosition() const override { return static_cast<std::uint64_t>(m_position); }

    // The file through the renderer's path rules: separators become "\", doubled ones collapse, at most
    // PATH_LENGTH characters, then the platform's resolver. Null when it cannot be opened.
    static std::FILE* OpenNormalised(const char* path, const char* mode);

private:
    bool Open(const char* path, const char* mode, bool reading);

    std::FILE* m_file = nullptr;
    std::int32_t m_position = 0;
    std::int32_t m_pendingSkip = 0;
    bool m_reading = false;
    bool m_writing = false;
    std::int32_t m_blockLength = 0;
    std::unique_ptr<std::uint8_t[]> m_block;
};
}
