#pragma once  // Src/libs/QelRenderer/Threads/ClipmapLoading.h
#include <cstdint>
#include <string>

#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Clipmap;
class RenderThread;

// A clipmap's process step: no stream, the default bucket; the reader makes and fills the textures (Load). The
// item holds one reference on the clipmap, so a clipmap its Property let go of during the load ends harmlessly.
template <>
struct AssetTraits<Clipmap>
{
    static constexpr const char* TYPE_NAME = "QelRenderer::Clipmap";
    static constexpr bool READS_WITHOUT_STREAM = true;
    static bool Read(Clipmap& target, Bucket* bucket);
    static void Hold(Clipmap& target);
    static void Drop(Clipmap& target);
};

// The loading thread's part of a clipmap's load: the source's DDS header read from a disk stream, the clipmap set
// up from it and its process step posted. A file that cannot be opened or read logs one line and leaves the
// clipmap not loaded. Holds one reference on the clipmap from posting until the item goes.
class LoadClipmapWorker : public PooledWorker<LoadClipmapWorker, RenderThread>
{
public:
    LoadClipmapWorker(Clipmap* clipmap, const char* fileName, std::uint32_t stackSize);
    ~LoadClipmapWorker() override;
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(RenderThread* renderThread) override;

private:
    Clipmap* m_clipmap;
    std::string m_fileName;
    std::uint32_t m_stackSize;
};
}
