#pragma once  // Src/Game/SoundManager/SoundLoading.h
#include <cstdint>

// What the sound manager asks of the threads that read its files. The manager never reads a file on the main
// thread: it posts the work and polls the query each post returns.
namespace SoundLoading
{
enum QueryStatus : int
{
    STATUS_NEW = 0,
    STATUS_QUEUED = 1,
    STATUS_RUNNING = 2,
    STATUS_DONE = 3,
    STATUS_ABANDONED = 4,
};
}

// A counted completion query. Any thread.
class ISoundLoadQuery
{
public:
    virtual int GetStatus() = 0;
    virtual void AddRef() = 0;
    // The last release frees it.
    virtual void Release() = 0;

protected:
    virtual ~ISoundLoadQuery() = default;
};

// A whole file in one block of the sound library's allocator; {null, 0} when the file could not be read.
struct SoundLoadData
{
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// An open file of the loading thread; its reads continue where the last one stopped. Each seam derives its own.
struct SoundFileHandle
{
    virtual ~SoundFileHandle() = default;
};

// The loading seam. Every post queues behind the posts before it and returns its own query with one reference
// for the caller (null when nothing could be posted); a query completes also when its file is missing. Posts may
// come from the main thread and the sound thread. The owner stops its threads before the sound manager goes.
class ISoundLoading
{
public:
    virtual ~ISoundLoading() = default;
    // Reads the file at path (a "Data..." path, or an asset name that is mapped) into record.
    virtual ISoundLoadQuery* PostLoad(SoundLoadData* record, const char* path) = 0;
    // Opens path into *handle (set by the post or by the work), reads its first size bytes into buffer, its last
    // min(file size, endSize) bytes into endBuffer and its size into *fileSize, which stays 0 when the file cannot
    // be opened. The seam keeps its own copy of path; the handle goes through CloseHandle.
    virtual ISoundLoadQuery* PostOpen(SoundFileHandle** handle, void* buffer, std::uint32_t size, void* endBuffer,
        std::uint32_t endSize, std::uint32_t* fileSize, const char* path) = 0;
    // Reads the next size bytes of *handle into buffer (zeros past the end of the file; nothing without a file).
    virtual ISoundLoadQuery* PostRead(SoundFileHandle** handle, void* buffer, std::uint32_t size) = 0;
    // Makes the next read of *handle start at the beginning of its file.
    virtual ISoundLoadQuery* PostRewind(SoundFileHandle** handle) = 0;
    // Closes and frees a handle that no posted work uses any more. Null is ignored.
    virtual void CloseHandle(SoundFileHandle* handle) = 0;
};
