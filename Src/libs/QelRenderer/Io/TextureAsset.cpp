/*
 * Loads a texture asset by handing its stream to the DDS reader, with a poster over the
 * process-wide render thread.
 */
#include "QelRenderer/Io/TextureAsset.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Io/RenderThreadPoster.h"

namespace QelRenderer
{
bool AssetTraits<Texture>::Read(Texture& texture, IOSTreamBase& stream)
{
    RenderThread* renderThread = RenderThread::GetInstance();
    bool loaded = false;
    // Without a render thread the reader is not called and loaded stays false; the message below
    // tells that case from a refused file.
    if (renderThread != nullptr)
    {
        RenderThreadPoster poster(*renderThread);
        loaded = LoadTextureFile(poster, nullptr, &texture, stream, 0, 0, nullptr, nullptr, true, false, nullptr,
                                 nullptr);
    }
    if (!loaded)
        Common::DebugPrint("Texture \"%s\": %s\n", texture.m_desc.GetPath() != nullptr ? texture.m_desc.GetPath() : "",
                           renderThread == nullptr ? "no render thread to upload it" : "the file was refused");
    return loaded;
}
}
