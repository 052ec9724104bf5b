// Src/libs/QelRenderer/Threads/ThreadWorkers.cpp
#include "QelRenderer/Threads/ThreadWorkers.h"

#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"
#include "QelRenderer/Threads/DeviceWorkers.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
bool AddProcessWorkWorker::DoWork(RenderThread* renderThread)
{
    if (m_item == nullptr)
        return true;
    ProcessThread* process = renderThread->GetProcessThread();
    // This must come before PostWork, on the same thread. The post moves the query to the wrapped
    // item and sets it back to 1, so the carrier's Execute no longer finds it at 2 and leaves
    // marking it done to the wrapped item.
    process->SetPendingQuery(GetQuery());
    return process->PostWork(HandOn());
}

bool AddRendererWorker::DoWork(RenderThread* renderThread)
{
    return renderThread->PostWork(HandOn());
}

bool LoadingThreadDelayRenderWorkWorker::DoWork(RenderThread* renderThread)
{
    return renderThread->GetProcessThread()->PostDelayHop(HandOn(), m_count);
}

bool ProcessThreadDelayRenderWorkWorker::DoWork(RenderThread* renderThread)
{
    // A chain that starts at count 0 comes here with 0, 1 and 2: two more rounds, then the post to
    // the render thread.
    if (m_count >= 2)
        return renderThread->PostWork(HandOn());
    return renderThread->PostDelayRenderWork(HandOn(), m_count + 1);
}

bool DelayReleaseBufferReferenceHandleWorker::DoWork(RenderThread* renderThread)
{
    if (m_buffer == nullptr)
        return true;
    return renderThread->PostThroughLoadingAndProcess(
        new AddRendererWorker(new ReleaseBufferReferenceHandleWorker(m_buffer)));
}

bool SoundStreamingWorker::DoWork(RenderThread*)
{
    const Request& request = m_request;
    if (request.cell == nullptr)
        return true;
    IOSTreamDiskNoPackage*& stream = *request.cell;
    // The cell carries the open stream between requests: null opens the file by name, otherwise
    // reading goes on where the last request stopped.
    if (stream == nullptr)
    {
        stream = new IOSTreamDiskNoPackage();
        if (request.fileName == nullptr || !stream->OpenRead(request.fileName))
        {
            // The null cell shows the poster that the open failed; the answer is still true,
            // because false would end the loading thread.
            delete stream;
            stream = nullptr;
            return true;
        }
    }
    if (request.buffer != nullptr)
    {
        stream->Skip(request.position);
        stream->Read(request.buffer, request.size);
    }
    if (request.sizeOut != nullptr && request.tailBuffer != nullptr)
    {
        const std::int32_t fileSize = stream->GetSize();
        *request.sizeOut = fileSize;
        // The tail is the file's last bytes, or the whole file when it is shorter than the tail.
        std::int32_t tailSize = request.tailSize;
        std::int32_t start = 0;
        // A 1000-byte file with a 128-byte tail gives start 872; a 100-byte file keeps start 0 and
        // cuts tailSize to 100.
        if (tailSize < fileSize)
            start = fileSize - tailSize;
        else
            tailSize = fileSize;
        // The position after the head is restored below, so the next request does not continue
        // from the tail.
        const auto remembered = static_cast<std::int32_t>(stream->GetPosition());
        stream->Rewind();
        stream->Skip(start);
        stream->Read(request.tailBuffer, tailSize);
        stream->Rewind();
        stream->Skip(remembered);
    }
    return true;
}
}
