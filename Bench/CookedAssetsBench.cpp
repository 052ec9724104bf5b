// Bench/CookedAssetsBench.cpp
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/D3D9/DdsHeader.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Io/IOSTreamBase.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/Texture.h"
#include "../Tests/libs/QelRenderer/Io/ByteStream.h"

namespace
{
using namespace QelRenderer;
using QelRendererTest::ByteStream;

// Takes the records and frees them, as the render thread would after uploading.
class DroppingPoster : public BufferPoster
{
public:
    // Owns the update from the call on and frees it at once, so repeated loads don't pile records
    // up. Returning true reports the post as accepted.
    bool PostUpdateBuffer(BufferUpdate* update, bool, QueryBase*) override
    {
        FreeBufferUpdate(update);
        return true;
    }
    // No render thread runs here, so the new state is stored straight away with STATE_UPDATED set.
    bool PostUpdateBufferStatus(BufferReference* buffer, std::uint32_t state) override
    {
        buffer->m_state = state | BufferReference::STATE_UPDATED;
        return true;
    }
    bool RetrieveDeviceData(BufferUpdate*) override { return false; }
};

// Times a whole DDS load from memory. The file image is built once outside the loop, and the same
// texture and buffer reference take each load.
void BM_LoadDdsTextureDxt1_256(benchmark::State& state)
{
    D3D9::DdsDescription description;
    description.format = D3D9::D3DFMT_DXT1;
    description.width = description.height = 256;
    description.mipMapCount = 9;
    const auto header = D3D9::WriteDdsHeader(description);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    // The 128-byte header plus nine DXT1 levels at 8 bytes per 4x4 block: 32768 + 8192 + 2048 +
    // 512 + 128 + 32 + 8 + 8 + 8 = 43704, and 43704 + 128 = 43832. The levels below 4x4 still take
    // a full block. A change of size, format or level count needs a new total.
    file.resize(43832);
    for (std::size_t i = 128; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 13);
    DroppingPoster poster;
    Texture texture;
    texture.m_buffer = AllocBufferReference(BufferReference::USAGE_TEXTURE, nullptr, 0);
    texture.m_desc.SetName("DIFFUSE");
    for (auto _ : state)
    {
        // A new stream for each load, so that reading starts at the header again.
        ByteStream stream(file);
        const bool loaded = LoadTextureFile(poster, nullptr, &texture, stream, 0, 0, nullptr, nullptr, true, false,
                                            nullptr, nullptr);
        benchmark::DoNotOptimize(loaded);
    }
    FreeBufferReference(texture.m_buffer);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_LoadDdsTextureDxt1_256);

struct Small
{
    std::int32_t value = 0;
    std::int16_t extra = 0;
    // One method serves both directions, so the order of the two calls is the stored layout.
    void Serialize(Serializer& handle)
    {
        SerializeInt32(handle.Context(), &value);
        SerializeInt16(handle.Context(), &extra);
    }
};

struct Root
{
    std::vector<Small*> objects;
    // The count goes first, because a reader needs it to size the vector before the references
    // follow. When writing, it is the vector's size; when reading, the stream replaces it.
    void Serialize(Serializer& handle)
    {
        SerializerContext& context = handle.Context();
        std::uint32_t count = static_cast<std::uint32_t>(objects.size());
        SerializeUInt32(handle, &count);
        // The cap bounds the allocation whatever count the stream gives: 10000 passes unchanged,
        // 200000 would be cut to 100000. The null entries are slots for the references read below.
        if (context.IsReading())
            objects.assign(std::min<std::uint32_t>(count, 100000), nullptr);
        for (Small*& object : objects)
            SerializeReference(context, &object);
    }
};

void BM_SerializerRoundTrip10000Objects(benchmark::State& state)
{
    constexpr int COUNT = 10000;
    // Sized up front and never grown, so the pointers that root keeps into it stay valid. Root
    // does not own them.
    std::vector<Small> storage(COUNT);
    Root root;
    for (int i = 0; i < COUNT; ++i)
    {
        storage[i].value = i;
        root.objects.push_back(&storage[i]);
    }
    for (auto _ : state)
    {
        ByteStream writer(ByteStream::Mode::Write);
        {
            SerializerContext context(&writer, nullptr, 0);
            Serializer handle(context);
            root.Serialize(handle);
        }
        ByteStream reader(writer.Bytes());
        Root read;
        {
            SerializerContext context(&reader, nullptr, 0);
            Serializer handle(context);
            read.Serialize(handle);
        }
        // The objects read back belong to this loop, unlike those in storage, and are freed inside
        // the timed region.
        for (Small* object : read.objects)
            delete object;
        benchmark::DoNotOptimize(read.objects.size());
    }
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(BM_SerializerRoundTrip10000Objects);
}
