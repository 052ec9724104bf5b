#pragma once  // Src/libs/QelRenderer/Io/TextureAsset.h
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/AssetLoader.h"

namespace QelRenderer
{
// Textures load through the asset loaders: the file read whole on the loading thread, then the DDS reader on the
// process thread (every level, no region, the buffer set up from the file, levels posted not ready and the
// texture made ready by its last post) through the process-wide render thread.
template <>
struct AssetTraits<Texture>
{
    static constexpr const char* TYPE_NAME = "QelRenderer::Texture";
    // False (a line naming the texture's path after the reader's own line on the cause) when the file is not a
    // texture the reader takes or there is no render thread.
    static bool Read(Texture& texture, IOSTreamBase& stream);
};
}
