// Src/libs/QelRenderer/Threads/LoadingThread.cpp
#include "QelRenderer/Threads/LoadingThread.h"

#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/ClipmapLoading.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/ThreadWorkers.h"

namespace QelRenderer
{
// Both caches own their values through raw pointers, so each value is deleted before its map is
// cleared.
LoadingThread::~LoadingThread()
{
    // Loader items count on m_loadsInFlight, which goes before the base destructor runs.
    ReleaseUnrunWork();
    for (const auto& pair : m_streamCache.Pairs())
        delete pair.value;
    m_streamCache.Clear();
    for (const auto& pair : m_handleCache.Pairs())
    {
        // An entry may hold no open file, and fclose must not be given null.
        if (pair.value->file != nullptr)
            std::fclose(pair.value->file);
        delete pair.value;
    }
    m_handleCache.Clear();
}

bool LoadingThread::StartWithPriority(int)
{
    const bool started = Start();
    // Set after Start, which makes the thread it applies to. The result reports the start alone,
    // not the priority change.
    SetPriority(PRIORITY_LOWEST);
    return started;
}

bool LoadingThread::LoadLink(Link* link, const char* sourceName, Bucket* bucket, std::uint8_t flag)
{
    // PostLoad makes the null check and counts the load before posting it, so GetLoadsInFlight()
    // already includes it when this returns.
    return PostLoad(link, sourceName, bucket, flag);
}

bool LoadingThread::PostAddProcessWork(ThreadWorker* item)
{
    // The wrapper is what runs on this thread; the item inside is only passed on.
    return PostWork(new AddProcessWorkWorker(item));
}

bool LoadingThread::PostDelayHop(RenderWorker* item, std::int32_t count)
{
    return PostWork(new LoadingThreadDelayRenderWorkWorker(item, count));
}

bool LoadingThread::PostLoadClipmap(Clipmap* clipmap, const char* fileName, std::uint32_t stackSize)
{
    // Refused before an item is made, since the item takes a reference on the clipmap.
    if (clipmap == nullptr)
        return false;
    return PostWork(new LoadClipmapWorker(clipmap, fileName, stackSize));
}

bool LoadingThread::PostDelayReleaseBufferReference(BufferReference* buffer)
{
    return PostWork(new DelayReleaseBufferReferenceHandleWorker(buffer));
}

bool LoadingThread::PostSoundStreaming(IOSTreamDiskNoPackage** cell, void* buffer, std::int32_t position,
                                       std::int32_t size, void* tailBuffer, std::int32_t tailSize,
                                       std::int32_t* sizeOut, const char* fileName)
{
    // The call returns before the file is read, so the cell, both buffers and sizeOut must stay
    // valid until the item has run.
    SoundStreamingWorker::Request request;
    request.cell = cell;
    request.fileName = fileName;
    request.buffer = buffer;
    request.position = position;
    request.size = size;
    request.tailBuffer = tailBuffer;
    request.tailSize = tailSize;
    request.sizeOut = sizeOut;
    return PostWork(new SoundStreamingWorker(request));
}

bool LoadingThread::PostSoundStreaming(IOSTreamDiskNoPackage** cell, void* buffer, std::int32_t position,
                                       std::int32_t size)
{
    // No file name, tail buffer or size output: this form reads on from the stream an earlier
    // request left open in the cell.
    return PostSoundStreaming(cell, buffer, position, size, nullptr, 0, nullptr, nullptr);
}

bool LoadingThread::PostStop()
{
    // The thread ends by running this item itself, not by being stopped from outside.
    return PostWork(new ReleaseWorker());
}
}
