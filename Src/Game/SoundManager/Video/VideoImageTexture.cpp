/*
 * Keeps two pixel buffers of equal size, one that callers fill through NewUpdate and one that
 * PostUpdate overwrites with it, both empty until Create succeeds.
 */
#include "SoundManager/Video/VideoImageTexture.h"

#include "Common/DebugOutput.h"

bool CVideoImageTexture::Create(const char* name, std::uint32_t width, std::uint32_t height)
{
    ++m_createCount;
    m_width = 0;
    m_height = 0;
    m_update.clear();
    m_image.clear();
    // The old size and pixels are already gone here, so a refused call leaves no texture, and
    // NewUpdate then returns an empty span.
    if (name == nullptr || width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE)
    {
        Common::DebugPrint("Video texture: cannot make %s of %u x %u\n", name != nullptr ? name : "(null)", width,
                           height);
        return false;
    }
    m_name = name;
    m_width = width;
    m_height = height;
    m_update.assign(static_cast<std::size_t>(width) * height, 0);
    m_image.assign(m_update.size(), 0);
    return true;
}

std::span<std::uint32_t> CVideoImageTexture::NewUpdate()
{
    return std::span<std::uint32_t>(m_update);
}

void CVideoImageTexture::PostUpdate()
{
    if (m_update.empty())
        return;
    m_image = m_update;
    ++m_postCount;
}
