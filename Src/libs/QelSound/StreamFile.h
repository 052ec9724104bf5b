#pragma once  // Src/libs/QelSound/StreamFile.h
#include "QelSound/Tool/MemSystem.h"

#include <cstdint>
#include <iosfwd>

namespace QelSound
{
class CSoundReader;

// A source of a sound file's bytes. The library reads files and memory blocks; the game adds sources of its own
// (a file loaded in halves by another thread, a video's sound track), which may answer a read short while their
// bytes are still on the way. Used by one thread at a time (the main thread at a play, then the sound thread).
class CStreamFile
{
public:
    virtual ~CStreamFile() = default;
    // Destroys and frees this stream file the way it was made.
    virtual void Delete() = 0;
    virtual bool Open(const char* name) = 0;
    virtual bool Close() = 0;
    // Reads up to size bytes at the current position; the count that arrived (0 at the end or without a file).
    virtual std::uint32_t Read(void* buffer, std::uint32_t size) = 0;
    // Reads the last min(size, file size) bytes; the position does not change. The count that arrived.
    virtual std::uint32_t ReadFromEnd(void* buffer, std::uint32_t size) = 0;
    // Back to the start of the file (after a stream's end, ready for a loop).
    virtual void Restart() = 0;
    virtual std::uint32_t GetSize() = 0;
    // Position 0; false when there is nothing to rewind.
    virtual bool Rewind() = 0;
    // A read-ahead hint; the library's own stream files ignore it.
    virtual void PrepareBuffer(std::uint32_t size);
    // The reader for this stream, or null to let its first four bytes choose one.
    virtual CSoundReader* CreateReader();
};

// A file on disk, opened through the path resolver. Files of 4 GiB or more are refused.
class CStreamFileQelSound : public CStreamFile
{
public:
    ~CStreamFileQelSound() override;
    // Frees through the library allocator (made with Mem::New).
    void Delete() override;
    // False (and closed) when the file cannot be opened for reading.
    bool Open(const char* name) override;
    bool Close() override;
    std::uint32_t Read(void* buffer, std::uint32_t size) override;
    std::uint32_t ReadFromEnd(void* buffer, std::uint32_t size) override;
    void Restart() override;
    std::uint32_t GetSize() override;
    bool Rewind() override;

private:
    std::ifstream* m_file = nullptr;
};

// A memory block the stream does not own. Comes from its pool (Take under the pool lock); Delete gives it back.
class CStreamFileMemory : public CStreamFile
{
public:
    CStreamFileMemory() = default;
    CStreamFileMemory(const std::uint8_t* data, std::uint32_t size) : m_data(data), m_size(size) {}
    void Delete() override;
    // The name is not used: always true, with no data.
    bool Open(const char* name) override;
    bool Close() override;
    std::uint32_t Read(void* buffer, std::uint32_t size) override;
    std::uint32_t ReadFromEnd(void* buffer, std::uint32_t size) override;
    void Restart() override { m_position = 0; }
    std::uint32_t GetSize() override { return m_size; }
    bool Rewind() override;

private:
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_position = 0;
};

// The pool of memory stream files; use under GetPoolLock().
Pool::TObjectPool<CStreamFileMemory>& GetMemoryStreamPool();
}
