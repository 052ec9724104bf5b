#pragma once  // Src/libs/QelRenderer/Io/TextureUpdate.h
#include <cstdint>
#include <optional>

#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class IOSTreamDiskNoPackage;
class RenderThread;
class Texture;

// Reloads levels or a region of a texture from the DDS file its descriptor's name names, on the loading thread.
// Holds one reference on the texture's buffer, dropped through the render thread once the file was read.
class UpdateTextureWorker : public PooledWorker<UpdateTextureWorker, RenderThread>
{
public:
    using StreamCache = TMap<std::uint32_t, IOSTreamDiskNoPackage*>;

    // cache [opt]: the loading thread's open texture files; with one the file stays open after a good read.
    UpdateTextureWorker(Texture* texture, std::uint32_t firstLevel, std::uint32_t lastLevel,
                        const TextureRegion* source, const TextureRegion* destination, StreamCache* cache);
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override;

private:
    Texture* m_texture;
    std::uint32_t m_firstLevel;
    std::uint32_t m_lastLevel;
    std::optional<TextureRegion> m_source;
    std::optional<TextureRegion> m_destination;
    StreamCache* m_cache;
};

// Takes a reference on the texture's buffer and posts its update from its file to the loading thread (with the
// loading thread's stream cache when useCache is set). Regions whose width x height is 0 stand for none. False
// without texture, buffer or loading thread. Any thread.
bool PostUpdateTexture(RenderThread& renderThread, Texture* texture, std::uint32_t firstLevel,
                       std::uint32_t lastLevel, const TextureRegion* source, const TextureRegion* destination,
                       bool useCache);
}
