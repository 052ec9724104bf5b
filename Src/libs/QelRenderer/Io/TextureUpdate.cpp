/*
 * Reloads part of a texture from its file in two steps on two threads. PostUpdateTexture
 * references the texture's buffer and queues a worker; DoWork then finds or opens the file's
 * stream, runs the DDS reader on it and posts the release of that reference to the render thread.
 * The stream cache is touched only from DoWork and takes ownership of a stream after a good load.
 */
#include "QelRenderer/Io/TextureUpdate.h"

#include "Common/DebugOutput.h"
#include "Common/PathName.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"
#include "QelRenderer/Io/RenderThreadPoster.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
// Copies the region, so the worker does not depend on the caller's pointer once it is queued. The
// product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass for an
// empty region.
std::optional<TextureRegion> Given(const TextureRegion* region)
{
    if (region == nullptr || std::uint64_t(region->width) * region->height == 0)
        return std::nullopt;
    return *region;
}
}

UpdateTextureWorker::UpdateTextureWorker(Texture* texture, std::uint32_t firstLevel, std::uint32_t lastLevel,
                                         const TextureRegion* source, const TextureRegion* destination,
                                         StreamCache* cache)
    : m_texture(texture), m_firstLevel(firstLevel), m_lastLevel(lastLevel), m_source(Given(source)),
      m_destination(Given(destination)), m_cache(cache)
{
}

bool UpdateTextureWorker::DoWork(RenderThread* renderThread)
{
    if (m_texture == nullptr || renderThread == nullptr)
        return true;
    const char* fileName = m_texture->m_desc.GetName();
    const std::uint32_t key = NameHash(fileName);
    IOSTreamDiskNoPackage* stream = nullptr;
    bool cached = false;
    if (m_cache != nullptr)
    {
        if (IOSTreamDiskNoPackage** found = m_cache->Find(key))
        {
            stream = *found;
            // An earlier read left the position further on, and the reader must start at the
            // header again.
            stream->Rewind();
            cached = true;
        }
    }
    if (stream == nullptr)
        stream = new IOSTreamDiskNoPackage();
    // The name is opened as it stands, so it may not climb out of the folder it names.
    if (!stream->IsReading() && fileName != nullptr && !Common::HasParentComponent(fileName))
        stream->OpenRead(fileName);
    if (stream->IsReading())
    {
        RenderThreadPoster poster(*renderThread);
        const bool loaded = LoadTextureFile(poster, renderThread->GetDefaultBucket(), m_texture, *stream,
                                            m_firstLevel, m_lastLevel, m_source ? &*m_source : nullptr,
                                            m_destination ? &*m_destination : nullptr, false, m_cache != nullptr,
                                            nullptr, this->GetQuery());
        // The header stays held as the stream's block: a cached stream serves it again on its next read.
        renderThread->PostDeleteBuffer(m_texture->m_buffer);
        // The cache owns the stream from here on, so this path returns before the delete below.
        if (loaded && m_cache != nullptr && !cached)
        {
            m_cache->Set(key, stream);
            return true;
        }
    }
    else
    {
        Common::DebugPrint("UpdateTextureWorker: \"%s\" cannot be opened\n", fileName != nullptr ? fileName : "");
        // The reference taken when the work was posted has to be dropped even though nothing was
        // loaded.
        renderThread->PostDeleteBuffer(m_texture->m_buffer);
    }
    // A stream found in the cache stays there even when this load failed; one opened here and not
    // handed over is freed.
    if (!cached)
        delete stream;
    // True on every path, so the result does not tell whether the texture was loaded.
    return true;
}

bool PostUpdateTexture(RenderThread& renderThread, Texture* texture, std::uint32_t firstLevel,
                       std::uint32_t lastLevel, const TextureRegion* source, const TextureRegion* destination,
                       bool useCache)
{
    LoadingThread* loading = renderThread.GetLoadingThread();
    if (texture == nullptr || texture->m_buffer == nullptr || loading == nullptr)
        return false;
    // Taken before posting, since the worker may run and drop it before PostWork returns. Only the
    // buffer is referenced: the worker keeps a plain pointer to the texture and reads its m_buffer
    // again, so the texture must outlive the work and keep the same buffer until then.
    texture->m_buffer->AddRef();
    return loading->PostWork(new UpdateTextureWorker(texture, firstLevel, lastLevel, source, destination,
                                                     useCache ? &loading->GetStreamCache() : nullptr));
}
}
