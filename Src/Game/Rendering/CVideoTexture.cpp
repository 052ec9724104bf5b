/*
 * Carries decoded video pictures from the main thread to a device texture. Create makes the
 * texture once; then, for each picture, NewUpdate hands out memory to write into and PostUpdate
 * passes it to the render thread. At most one update is held at a time, and it belongs to this
 * object until it is posted.
 */
#include "Rendering/CVideoTexture.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

CVideoTexture::~CVideoTexture()
{
    QelRenderer::FreeBufferUpdate(m_update);
    // The deletion is posted instead of done here, so it queues behind updates already posted for
    // the texture.
    if (m_texture != nullptr)
        m_thread.PostDeleteTexture(m_texture);
}

bool CVideoTexture::Create(const char* name, std::uint32_t width, std::uint32_t height)
{
    QelRenderer::Bucket* bucket = m_thread.GetDefaultBucket();
    // A second Create on a live texture is refused, and so are empty or oversized pictures.
    if (m_texture != nullptr || bucket == nullptr || name == nullptr || width == 0 || height == 0 ||
        width > MAX_SIDE || height > MAX_SIDE)
    {
        Common::DebugPrint("Video texture: cannot make %s of %u x %u\n", name != nullptr ? name : "(null)", width,
                           height);
        return false;
    }
    QelRenderer::TextureDesc desc;
    desc.SetPath(bucket->CopyString(name));
    desc.SetName(bucket->CopyString(name));
    QelRenderer::Texture* texture = bucket->CreateTexture(desc, FORMAT_X8R8G8B8, width, height, 1, false, false,
                                                          false, true, false, false, false);
    if (texture == nullptr || texture->m_buffer == nullptr)
    {
        Common::DebugPrint("Video texture: the bucket has no room for %s\n", name);
        if (texture != nullptr)
            m_thread.PostDeleteTexture(texture);
        return false;
    }
    // A plain 2D texture of one level: the device makes it at the first update.
    texture->m_buffer->m_usage |= QelRenderer::BufferReference::USAGE_TEXTURE_2D;
    texture->m_buffer->m_words[0] = 1;
    // Stored only once everything has succeeded, so after a failure the object is still empty and
    // Create may be tried again.
    m_texture = texture;
    return true;
}

std::uint32_t CVideoTexture::GetWidth() const
{
    return m_texture != nullptr ? m_texture->GetWidth() : 0;
}

std::uint32_t CVideoTexture::GetHeight() const
{
    return m_texture != nullptr ? m_texture->GetHeight() : 0;
}

// Calling this again before PostUpdate returns the same memory, with whatever was written to it.
// The span is empty without a texture or a record.
std::span<std::uint32_t> CVideoTexture::NewUpdate()
{
    if (m_texture == nullptr)
        return {};
    if (m_update == nullptr)
    {
        QelRenderer::TextureRegion whole;
        whole.width = GetWidth();
        whole.height = GetHeight();
        m_update = QelRenderer::RenderThread::NewTextureUpdate(m_texture->m_buffer, whole, nullptr, 0, 0);
        if (m_update == nullptr)
            return {};
    }
    // The record's size is in bytes and a pixel takes four: 1,228,800 bytes give 307,200 pixels,
    // as for a picture of 640 by 480.
    return {reinterpret_cast<std::uint32_t*>(m_update->data), static_cast<std::size_t>(m_update->size) / 4};
}

void CVideoTexture::PostUpdate()
{
    if (m_update == nullptr)
        return;
    m_thread.PostUpdateBuffer(m_update, true);
    // The record now belongs to the render thread. Forgetting it here keeps the destructor from
    // freeing it and makes the next NewUpdate take a fresh one; spans from before must not be
    // written any more.
    m_update = nullptr;
    ++m_postCount;
}
