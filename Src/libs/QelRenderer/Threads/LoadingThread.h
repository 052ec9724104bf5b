#pragma once  // Src/libs/QelRenderer/Threads/LoadingThread.h
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Threads/ThreadedWorkManager.h"

namespace QelRenderer
{
class Bucket;
class BufferReference;
class Clipmap;
class IOSTreamDiskNoPackage;
class Link;
template <typename T>
class LoaderT;

// The thread that reads files (lowest priority): asset loaders, sound streaming, texture updates. Any thread
// posts; see ThreadedWorkManager.
class LoadingThread : public ThreadedWorkManager
{
public:
    explicit LoadingThread(RenderThread* owner) : ThreadedWorkManager(owner) {}
    // Releases unrun work first, then deletes the cached streams and closes the cached file handles.
    ~LoadingThread() override;

    // Start, then priority lowest. The argument is not used. False when the thread could not start.
    bool StartWithPriority(int unused);

    // Loads the asset of the source name into the target: one more load in flight, and a loader item.
    // False for a null target.
    template <typename T>
    bool PostLoad(T* target, const char* sourceName, Bucket* bucket, std::uint8_t flag = 0)
    {
        if (target == nullptr)
            return false;
        m_loadsInFlight.fetch_add(1);
        return PostWork(new LoaderT<T>(bucket, target, flag, sourceName, &m_loadsInFlight));
    }
    // Loads a cooked scene object into the Link (PostLoad for a Link, whose reader needs the bucket). False for a
    // null Link.
    bool LoadLink(Link* link, const char* sourceName, Bucket* bucket, std::uint8_t flag);
    // Passes a process-thread item on to the process thread from here.
    bool PostAddProcessWork(ThreadWorker* item);
    // The loading thread's hop of the delay chain.
    bool PostDelayHop(RenderWorker* item, std::int32_t count);
    // Has the render thread delete the buffer once the work queued on the three threads before has passed.
    bool PostDelayReleaseBufferReference(BufferReference* buffer);
    // Opens the file in the empty cell (none: the cell stays empty), reads size bytes after skipping position
    // bytes into the buffer, stores the file's size, and reads its last tailSize bytes (the whole file when it is
    // shorter) into the tail buffer. The cell then holds the open stream; its owner deletes it.
    bool PostSoundStreaming(IOSTreamDiskNoPackage** cell, void* buffer, std::int32_t position, std::int32_t size,
                            void* tailBuffer, std::int32_t tailSize, std::int32_t* sizeOut, const char* fileName);
    // Reads the next size bytes (after skipping position bytes) of the cell's open stream into the buffer.
    bool PostSoundStreaming(IOSTreamDiskNoPackage** cell, void* buffer, std::int32_t position, std::int32_t size);
    // Reads the DDS header of the file into the clipmap (Setup with the stack size) and hands its textures to the
    // process thread. The item holds one reference on the clipmap. False for a null clipmap.
    bool PostLoadClipmap(Clipmap* clipmap, const char* fileName, std::uint32_t stackSize);
    // Posts the item that ends the thread.
    bool PostStop();

    std::int32_t GetLoadsInFlight() const { return m_loadsInFlight.load(); }
    // Texture files kept open for repeated partial reads, by the name hash of their file name. Loading thread
    // only (and any thread once the items that use it have finished).
    TMap<std::uint32_t, IOSTreamDiskNoPackage*>& GetStreamCache() { return m_streamCache; }

private:
    // A file handle kept open between partial reads.
    struct FileHandle
    {
        std::FILE* file = nullptr;
    };

    TMap<std::uint32_t, IOSTreamDiskNoPackage*> m_streamCache;
    TMap<std::uint32_t, FileHandle*> m_handleCache;
    std::atomic<std::int32_t> m_loadsInFlight{0};
};
}

#include "QelRenderer/Threads/AssetLoader.h"
