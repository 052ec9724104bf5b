#include "Rendering/SaveTexture.h"

#include <cstdio>

#include "QelRenderer/Device/Renderer.h"

namespace QelRenderer
{
CSaveTexture::CSaveTexture(const char* fileName, Texture* texture) : m_texture(texture)
{
    std::snprintf(m_fileName, sizeof(m_fileName), "%s", fileName != nullptr ? fileName : "");
}

bool CSaveTexture::DoWork(Renderer* renderer)
{
    // A failed save is the device layer's log line; the frame goes on.
    if (renderer != nullptr)
        renderer->SaveTextureToFile(m_texture, m_fileName);
    return true;
}
}
