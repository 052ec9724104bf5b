// Src/libs/QelRenderer/Resources/Texture.cpp
#include "QelRenderer/Resources/Texture.h"

#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Resources/BufferReference.h"

namespace QelRenderer
{
// Sets the name and its hash together, so a change made here cannot leave them out of step.
void TextureDesc::SetName(const char* name)
{
    m_name = name;
    m_nameHash = NameHash(name);
}

bool Texture::IsReady() const
{
    // A texture without a buffer counts as not ready, and its width and height read as 0.
    return m_buffer != nullptr && (m_buffer->m_state & BufferReference::STATE_READY) != 0;
}

std::uint32_t Texture::GetWidth() const
{
    return m_buffer != nullptr ? m_buffer->m_width : 0;
}

std::uint32_t Texture::GetHeight() const
{
    return m_buffer != nullptr ? m_buffer->m_height : 0;
}
}
