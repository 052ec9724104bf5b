/*
 * Holds the wanted cursor state (image, grid, visibility) and passes it on once the image is
 * ready. Load and SetVisible only store values and clear m_applied; Apply does the posting and
 * sets the flag, so several changes between two posts merge into one.
 */
#include "Rendering/HardwareCursor.h"

#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

#include "Common/DebugOutput.h"

HardwareCursor::HardwareCursor(QelRenderer::RenderThread* thread) : m_thread(thread)
{
}

bool HardwareCursor::Load(const char* path, std::int32_t columns, std::int32_t rows)
{
    QelRenderer::Bucket* bucket = m_thread != nullptr ? m_thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr || path == nullptr)
    {
        Common::DebugPrint("HardwareCursor: no render thread to load the cursor \"%s\"\n", path != nullptr ? path : "");
        return false;
    }
    // The options travel inside the path string: "a.tga" is requested as "a.tga -u8888 -nomipmap".
    std::string requested = std::string(path) + TEXTURE_OPTIONS;
    QelRenderer::TextureDesc desc;
    desc.SetPath(requested.c_str());
    desc.SetName(TEXTURE_NAME);
    QelRenderer::Texture* texture = bucket->GetTexture(desc);
    if (texture == nullptr)
    {
        Common::DebugPrint("HardwareCursor: no texture for the cursor \"%s\"\n", requested.c_str());
        return false;
    }
    m_path = std::move(requested);
    m_texture = texture;
    m_columns = columns;
    m_rows = rows;
    m_applied = false;
    return true;
}

void HardwareCursor::SetVisible(bool visible)
{
    m_visible = visible;
    // Cleared even when the value is unchanged, so a repeated call causes another post.
    m_applied = false;
}

void HardwareCursor::Apply()
{
    // While the image is still loading m_applied stays false, so a later call tries again.
    if (m_applied || m_texture == nullptr || !m_texture->IsReady())
        return;
    if (m_poster)
        m_poster(m_texture, m_columns, m_rows, m_visible);
    else if (m_thread != nullptr)
        m_thread->PostSetCursor(m_texture, m_columns, m_rows, m_visible);
    m_applied = true;
}
