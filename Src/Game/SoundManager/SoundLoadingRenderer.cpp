/*
 * Carries the sound manager's file requests over to the renderer's threads and hands back counted
 * queries to poll. Each post makes its query first and then queues the matching work. A streamed
 * file lives in one handle that owns both the stream object and the path text, and the open, read
 * and rewind work reach the stream through that handle, so it must outlive them. Whole files end
 * in Importer::Load, which copies the stream into a block of the sound library's allocator and
 * leaves that block to the record's holder.
 */
#include "SoundManager/SoundLoadingRenderer.h"

#include "SoundManager/SoundIOStream.h"

#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelSound/Tool/MemSystem.h"

#include <atomic>
#include <string>

namespace
{
// A renderer query behind the seam's counted query: it holds one reference on the renderer's.
class CRendererQuery final : public ISoundLoadQuery
{
public:
    // This reference pairs with the Release in the destructor, so the renderer's query stays valid
    // for GetStatus as long as the wrapper lives.
    explicit CRendererQuery(QelRenderer::QueryBase* query) : m_query(query) { QelRenderer::QueryBase::AddRef(query); }
    int GetStatus() override { return QelRenderer::QueryBase::GetStatus(m_query); }
    void AddRef() override { ++m_references; }
    void Release() override
    {
        // The count starts at 1 for the caller that received the query, so one Release without an
        // AddRef frees the wrapper. Decrement and test are one atomic step: two threads releasing
        // together cannot both see zero.
        if (--m_references == 0)
            delete this;
    }

private:
    ~CRendererQuery() override { QelRenderer::QueryBase::Release(m_query); }
    QelRenderer::QueryBase* m_query;
    std::atomic<int> m_references{1};
};

// The loading thread's open file and the path its open reads (kept alive here until the handle is closed).
struct CRendererFileHandle final : SoundFileHandle
{
    // A handle whose open work has written no stream still holds null here, which delete accepts.
    ~CRendererFileHandle() override { delete stream; }
    QelRenderer::IOSTreamDiskNoPackage* stream = nullptr;  // written by the open work
    std::string path;
};

// Rewinds the handle's file on the loading thread, after the reads posted before it.
class SoundRewindWorker : public QelRenderer::PooledWorker<SoundRewindWorker, QelRenderer::RenderThread>
{
public:
    explicit SoundRewindWorker(CRendererFileHandle* handle) : m_handle(handle) {}
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(QelRenderer::RenderThread*) override
    {
        // Tested when the work runs, not when it is posted, because an open queued earlier may
        // fill the stream in between.
        if (m_handle->stream != nullptr)
            m_handle->stream->Rewind();
        return true;
    }

private:
    CRendererFileHandle* m_handle;
};

ISoundLoadQuery* Wrap(QelRenderer::QueryBase* query)
{
    return query != nullptr ? new CRendererQuery(query) : nullptr;
}
}

bool QelRenderer::SoundIOStream::Importer::Load(SoundLoadData& record, IOSTreamBase& stream)
{
    // Cleared first, so the failure returns below leave {null, 0}.
    record = {};
    const std::int32_t size = stream.GetSize();
    if (size <= 0)
        return false;
    auto* data = static_cast<std::uint8_t*>(
        QelSound::Mem::Allocate(static_cast<std::size_t>(size), {__FILE__, "QelRenderer::SoundIOStream::Importer::Load",
                                                                 __LINE__}));
    if (data == nullptr)
        return false;
    // The loaders hand over a memory stream, whose Read answers the bytes it copied.
    if (stream.Read(data, size) != size)
    {
        // A short read gives the block back: with a size of 1000 and 600 bytes copied, the record
        // stays {null, 0} instead of pointing at a half-filled block.
        QelSound::Mem::Free(data, {__FILE__, "QelRenderer::SoundIOStream::Importer::Load", __LINE__});
        return false;
    }
    record.data = data;
    record.size = static_cast<std::uint32_t>(size);
    return true;
}

ISoundLoadQuery* CSoundLoadingRenderer::PostLoad(SoundLoadData* record, const char* path)
{
    if (record == nullptr || path == nullptr)
        return nullptr;
    // The query has to be pending on this thread before the work is posted; made afterwards, it
    // would not stand for this load.
    ISoundLoadQuery* query = Wrap(m_renderThread->CreateLoadingQuery());
    m_renderThread->GetLoadingThread()->PostLoad(record, path, nullptr);
    return query;
}

ISoundLoadQuery* CSoundLoadingRenderer::PostOpen(SoundFileHandle** handle, void* buffer, std::uint32_t size,
                                                 void* endBuffer, std::uint32_t endSize, std::uint32_t* fileSize,
                                                 const char* path)
{
    if (handle == nullptr || path == nullptr)
        return nullptr;
    auto* opened = new CRendererFileHandle();
    // The open work gets a pointer into this string, so it must stay unchanged while the handle is
    // open.
    opened->path = path;
    *handle = opened;
    ISoundLoadQuery* query = Wrap(m_renderThread->CreateLoadingQuery());
    // The open writes the file size as a signed 32-bit value: the same object seen with its signed type.
    m_renderThread->GetLoadingThread()->PostSoundStreaming(
        &opened->stream, buffer, 0, static_cast<std::int32_t>(size), endBuffer, static_cast<std::int32_t>(endSize),
        reinterpret_cast<std::int32_t*>(fileSize), opened->path.c_str());
    return query;
}

ISoundLoadQuery* CSoundLoadingRenderer::PostRead(SoundFileHandle** handle, void* buffer, std::uint32_t size)
{
    // The cast is unchecked: the handle must come from this class's PostOpen.
    auto* opened = handle != nullptr ? static_cast<CRendererFileHandle*>(*handle) : nullptr;
    if (opened == nullptr)
        return nullptr;
    ISoundLoadQuery* query = Wrap(m_renderThread->CreateLoadingQuery());
    // The address of the stream pointer is passed, not its value, since the open may still be
    // queued and the pointer still null.
    m_renderThread->GetLoadingThread()->PostSoundStreaming(&opened->stream, buffer, 0,
                                                           static_cast<std::int32_t>(size));
    return query;
}

ISoundLoadQuery* CSoundLoadingRenderer::PostRewind(SoundFileHandle** handle)
{
    auto* opened = handle != nullptr ? static_cast<CRendererFileHandle*>(*handle) : nullptr;
    if (opened == nullptr)
        return nullptr;
    ISoundLoadQuery* query = Wrap(m_renderThread->CreateLoadingQuery());
    m_renderThread->GetLoadingThread()->PostWork(new SoundRewindWorker(opened));
    return query;
}

void CSoundLoadingRenderer::CloseHandle(SoundFileHandle* handle)
{
    // The virtual destructor takes the stream and the path along.
    delete handle;
}
