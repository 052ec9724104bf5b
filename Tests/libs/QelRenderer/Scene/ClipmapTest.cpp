// Tests/libs/QelRenderer/Scene/ClipmapTest.cpp
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/D3D9/DdsHeader.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Clipmap.h"
#include "QelRenderer/Scene/ObjectFactory.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Support/TempFolder.h"
#include "libs/QelRenderer/DeviceThreadTest.h"
#include "libs/QelRenderer/Io/ModifierImage.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace
{
using namespace QelRenderer;
using Bytes = std::vector<std::uint8_t>;
using ThreadsTest::WaitUntil;

// The sanitizer build reports a clipmap freed twice, or left over, by the Property it was attached to.
TEST(Clipmap, ANewClipmapAttachedToAPropertyGoesOnceWithItsLastReference)
{
    Clipmap* clipmap = NewClipmap();
    ASSERT_NE(clipmap, nullptr);
    // The clipmap's memory has to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(clipmap) % 16, 0u);
    // A new clipmap starts with no references, so the first owner to attach it also becomes the
    // one whose release ends it.
    EXPECT_EQ(clipmap->GetReferences(), 0);
    // Declared before the property, the bucket is destroyed after it and is still there for
    // whatever the property hands over.
    Bucket bucket{nullptr, "Clipmap", 0};
    Property property;
    property.AttachModifier(clipmap);
    EXPECT_EQ(clipmap->GetReferences(), 1);
    EXPECT_EQ(property.GetEntry(0).modifier, clipmap);
    // The property gives up its modifiers to the bucket's care here, and ReleaseAll below empties
    // the bucket before the test ends.
    property.ReleaseBuffers(bucket);
    EXPECT_EQ(property.GetModifierCount(), 0);
    bucket.ReleaseAll(nullptr);
}

TEST(Clipmap, LevelsAndBlockSizesFollowTheSourceAndTheStack)
{
    struct Case
    {
        std::uint32_t width, height, stack;
        bool computed;
        std::uint16_t levels, log2Size, blockSize;
    };
    // Levels are the halvings that bring the larger edge down to the stack size: 8192 / 256 = 32 =
    // 2^5 gives 5, although the height is only 2048. The log2 size is one more than the larger
    // edge's logarithm, so 1024 = 2^10 gives 11.
    const Case cases[] = {
        {1024, 1024, 256, true, 2, 11, 256},
        {256, 128, 256, true, 0, 9, 256},  // no larger than the stack: no levels, no slices
        {4096, 4096, 256, true, 4, 13, 256},
        {8192, 2048, 256, true, 5, 14, 512},
        {16384, 16384, 256, false, 0, 15, 0},  // 6 levels: more than the update lists hold
        {0x80000000u, 16, 1, false, 0, 32, 0},  // would shift past 31
        {1024, 1024, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        Clipmap clipmap;
        clipmap.Setup("Source.dds", c.width, c.height, 1, 21, c.stack);
        EXPECT_EQ(clipmap.ComputeLevels(), c.computed) << c.width << " " << c.stack;
        // The level count is checked on failure too: a refused size must leave it at 0, not at the
        // 6 that 16384 / 256 would give.
        EXPECT_EQ(clipmap.GetLevels(), c.levels) << c.width << " " << c.stack;
        // After a refusal the remaining values are not part of the contract, so the table's
        // entries for them are not compared.
        if (c.computed)
        {
            EXPECT_EQ(clipmap.GetLog2Size(), c.log2Size) << c.width;
            EXPECT_EQ(clipmap.GetBlockSize(), c.blockSize) << c.width;
        }
    }
}

TEST(Clipmap, NotLoadedItReportsNoTexturesAndWritesNothing)
{
    Clipmap clipmap;
    clipmap.Setup("Source.dds", 1024, 1024, 11, 21, 256);
    ParameterDeclarationList list;
    clipmap.DeclareParameters(list);
    ASSERT_EQ(list.size(), 5u);
    // The order is that of the declared parameters: scale factor, source size, stack depth, stack
    // centre and fade, as the loading test lays them out.
    const std::int32_t formats[] = {115, 115, 21, 115, 114};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(list[i].format, formats[i]) << list[i].name;
    InputLayout layout(list.data(), 5);
    // The buffer is filled with a pattern rather than zeros, so that even a write of zeros would
    // be noticed.
    Bytes memory(layout.GetSize(), 0xAB);
    // The call reports success although it leaves the buffer alone. A true result therefore does
    // not mean that values were written.
    EXPECT_TRUE(clipmap.WriteParameters(nullptr, ParameterTarget{&layout, memory.data()}, 0, 0));
    EXPECT_EQ(memory, Bytes(layout.GetSize(), 0xAB));
    EXPECT_EQ(clipmap.GetTextureCount(), 0);
    // Asking for a texture before the load is allowed and gives null.
    EXPECT_EQ(clipmap.GetTexture(0), nullptr);
    EXPECT_FALSE(clipmap.AreReportedTexturesReady());
}

TEST(Clipmap, AStackSizeOfZeroIsRefusedWhenRead)
{
    // The stack size of 256 goes through the same steps as 0, which shows that the zero alone
    // causes the refusal.
    for (const std::uint32_t stack : {0u, 256u})
    {
        Clipmap source;
        source.SetSourcePath("Terrain.dds");
        // The setter and the writer both let a zero through. The check sits in the read, before a
        // size of 0 can reach the level computation.
        source.SetStackSize(stack);
        Clipmap read;
        EXPECT_EQ(QelRendererTest::ReadModifierImage(read, QelRendererTest::WriteModifierImage(source, 0), nullptr, 0),
                  stack != 0);
        if (stack != 0)
        {
            EXPECT_STREQ(read.GetSourcePath(), "Terrain.dds");
            EXPECT_EQ(read.GetStackSize(), 256u);
        }
    }
}

// A square A8R8G8B8 source with its full mip chain; texel (x, y) of level L holds (x & 255, y & 255, the high bits
// of x and y, L).
void WriteSource(const std::string& path, std::uint32_t edge)
{
    D3D9::DdsDescription description;
    description.format = D3D9::D3DFMT_A8R8G8B8;
    description.width = description.height = edge;
    std::uint32_t levels = 0;
    // Counts the halvings down to one texel: an edge of 1024 has 11 levels and an edge of 256 has
    // 9.
    for (std::uint32_t size = edge; size > 0; size /= 2)
        ++levels;
    description.mipMapCount = levels;
    const auto header = D3D9::WriteDdsHeader(description);
    Bytes file(header.begin(), header.end());
    // Levels follow one another from largest to smallest, each row by row, as a DDS file stores
    // them. The third byte packs bits 8 to 11 of x in its low half and those of y in its high
    // half, so x = 600 is stored as 88 and 2.
    for (std::uint32_t level = 0, size = edge; level < levels; ++level, size /= 2)
        for (std::uint32_t y = 0; y < size; ++y)
            for (std::uint32_t x = 0; x < size; ++x)
                file.insert(file.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t((x >> 8) | (y >> 8) << 4),
                                         std::uint8_t(level)});
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test starts loading it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

struct Texel
{
    std::uint32_t x, y, level;
};

// Reads back what WriteSource packed into a texel. Slices are taken to be square and stored one
// after another.
Texel TexelAt(const Bytes& texels, std::uint32_t width, std::uint32_t x, std::uint32_t y, std::uint32_t slice = 0)
{
    // For width 256, slice 1 starts 256 * 256 * 4 = 262144 bytes in. The size_t cast keeps the
    // product from being computed in 32 bits.
    const std::uint8_t* t = texels.data() + ((std::size_t(slice) * width + y) * width + x) * 4;
    return {t[0] | std::uint32_t(t[2] & 15) << 8, t[1] | std::uint32_t(t[2] >> 4) << 8, t[3]};
}

class ClipmapLoading : public ThreadsTest::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        StartThread("Data");
        WriteSource(m_source, 1024);
    }

    // Copies one level of a texture from the device into memory. The byte count must match the
    // level, with all slices included for an array.
    Bytes ReadBack(Texture* texture, std::uint32_t bytes, std::uint16_t level)
    {
        BufferUpdate* readBack = RenderThread::NewBufferUpdate(texture->m_buffer, static_cast<std::int32_t>(bytes), 0,
                                                               level, 0);
        spQuery read(m_thread->CreateQuery());
        m_thread->PostRetrieveDeviceData(readBack);
        // The update's data may be read only after the query is done. EXPECT is used because
        // ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(WaitUntil([&] { return read.GetStatus() == QueryBase::STATUS_DONE; }));
        // The texels are copied out first, since the update owns its data and is freed next.
        Bytes texels(readBack->data, readBack->data + bytes);
        FreeBufferUpdate(readBack);
        return texels;
    }

    // Waits for the three threads to be done with the load and the render thread with its uploads.
    bool WaitForLoads(Bucket* bucket)
    {
        // Each poll runs a frame so that the render thread can take in posted work. Idle threads
        // alone are not enough: both the test's bucket and the default bucket must have no loads
        // in flight.
        return WaitUntil(
            [&]
            {
                RunFrame();
                return !m_thread->GetLoadingThread()->HasWork() && !m_thread->GetProcessThread()->HasWork() &&
                       bucket->GetLoadsInFlight() == 0 && m_thread->GetDefaultBucket()->GetLoadsInFlight() == 0;
            }) &&
               RunFrame();
    }

    TestSupport::TempFolder m_folder;
    // Built from m_folder, so it has to stay declared after it: members are initialised in
    // declaration order.
    const std::string m_source = m_folder / "Terrain.dds";
};

TEST_P(ClipmapLoading, ASceneObjectsClipmapLoadsItsPyramidAndTheWindowsOfItsLevels)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_Clipmap");
    Clipmap source;
    // This clipmap only supplies the path and stack size for the image to be read. It is never
    // loaded itself.
    source.SetSourcePath(m_source.c_str());
    source.SetStackSize(256);
    auto* clipmap = static_cast<Clipmap*>(ObjectFactory::CreateModifier(Clipmap::GetClassTypeId()));
    ASSERT_NE(clipmap, nullptr);
    // The test takes its own reference before the read starts the load, so the clipmap stays valid
    // when the load lets go of its own.
    clipmap->AddRef();
    ASSERT_TRUE(QelRendererTest::ReadModifierImage(*clipmap, QelRendererTest::WriteModifierImage(source, 0), bucket, 0));
    ASSERT_TRUE(WaitForLoads(bucket));
    ASSERT_TRUE(clipmap->IsLoaded());
    EXPECT_EQ(clipmap->GetLevels(), 2);
    EXPECT_EQ(clipmap->GetLog2Size(), 11);
    EXPECT_EQ(clipmap->GetBlockSize(), 256);
    // A clipmap with levels reports three textures, while one without levels reports its pyramid
    // alone.
    EXPECT_EQ(clipmap->GetTextureCount(), 3);
    EXPECT_TRUE(clipmap->AreReportedTexturesReady());

    // The pyramid: the source's levels 2 to 10.
    Texture* pyramid = clipmap->GetTexture(0);
    ASSERT_NE(pyramid, nullptr);
    EXPECT_EQ(pyramid->GetWidth(), 256u);
    // Nine mip levels run from 256 down to 1 and match the source's levels 2 to 10.
    EXPECT_EQ(pyramid->m_buffer->m_words[1], 9);
    EXPECT_EQ(pyramid->m_buffer->m_usage, 40u);
    // These are the first, a middle and the last level, with edges of 256, 32 and 1. At edge 1 the
    // probe falls on texel (0, 0).
    for (std::uint16_t level : {0, 3, 8})
    {
        const std::uint32_t size = 256u >> level;
        const Bytes texels = ReadBack(pyramid, size * size * 4, level);
        const Texel t = TexelAt(texels, size, size - 1, size / 2);
        EXPECT_EQ(t.x, size - 1) << level;
        EXPECT_EQ(t.y, size / 2) << level;
        // The pyramid begins where the source has shrunk to 256, two levels down, so its level 0
        // carries the mark 2.
        EXPECT_EQ(t.level, level + 2u) << level;
    }

    // The clip stack: slice 0 holds texels 384 to 639 of level 0, slice 1 texels 128 to 383 of level 1.
    Texture* stack = clipmap->GetTexture(1);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->m_buffer->m_usage, 72u);
    EXPECT_EQ(stack->m_buffer->m_words[0], 2);
    // Each window is centred in its level: (1024 - 256) / 2 = 384 for level 0 and (512 - 256) / 2
    // = 128 for level 1. The size covers two slices of 256 x 256 texels at 4 bytes.
    const Bytes slices = ReadBack(stack, 256 * 256 * 2 * 4, 0);
    struct Probe
    {
        std::uint32_t slice, x, y;
        Texel expected;
    };
    // An expected texel is the window's start plus the probe's place, such as 128 + 129 = 257. In
    // slice 1 the rows 127 and 129 lie on either side of row 128, where its two copied rectangles
    // meet.
    for (const Probe& p : {Probe{0, 0, 0, {384, 384, 0}}, Probe{0, 255, 255, {639, 639, 0}},
                           Probe{0, 100, 200, {484, 584, 0}}, Probe{1, 0, 0, {128, 128, 1}},
                           Probe{1, 255, 129, {383, 257, 1}}, Probe{1, 130, 127, {258, 255, 1}},
                           Probe{1, 0, 255, {128, 383, 1}}})
    {
        const Texel t = TexelAt(slices, 256, p.x, p.y, p.slice);
        EXPECT_EQ(t.x, p.expected.x) << p.slice << " " << p.x << " " << p.y;
        EXPECT_EQ(t.y, p.expected.y) << p.slice << " " << p.x << " " << p.y;
        EXPECT_EQ(t.level, p.expected.level) << p.slice << " " << p.x << " " << p.y;
    }
    // Besides the pyramid's copy: one block row at level 0, two rows of two merged blocks at level 1.
    const auto& rectangles = clipmap->GetLastRectangles();
    // An ASSERT, because the checks below index into the list.
    ASSERT_EQ(rectangles.size(), 3u);
    EXPECT_EQ(rectangles[0].width, 256u);
    EXPECT_EQ(rectangles[0].height, 256u);
    EXPECT_EQ(rectangles[1].level, 1u);
    EXPECT_EQ(rectangles[1].width, 256u);
    EXPECT_EQ(rectangles[1].height, 128u);
    // Source row 256 is 128 rows below the window's start at 128, so the second rectangle lands at
    // row 128 of the slice.
    EXPECT_EQ(rectangles[2].sourceY, 256u);
    EXPECT_EQ(rectangles[2].destinationY, 128u);

    // The parameters, written where the layout has them.
    const InputElementDesc elements[] = {InputElementDesc::Make("SCALEFACTOR", 115, 1),
                                         InputElementDesc::Make("SOURCESIZE", 115, 1),
                                         InputElementDesc::Make("STACKDEPTH", 21, 1),
                                         InputElementDesc::Make("STACKCENTER", 115, 1),
                                         InputElementDesc::Make("FADE", 114, 1)};
    InputLayout layout(elements, 5);
    Bytes memory(layout.GetSize(), 0);
    ASSERT_TRUE(clipmap->WriteParameters(nullptr, ParameterTarget{&layout, memory.data()}, 0, 0));
    // The elements are packed without gaps: two pairs of floats in bytes 0 to 15, the depth at 16,
    // the centre at 20 and the fade at 28. Reordering the elements would move these fixed offsets.
    float floats[8] = {};
    std::memcpy(floats, memory.data(), 16);
    std::uint32_t depth = 0;
    std::memcpy(&depth, memory.data() + 16, 4);
    std::memcpy(floats + 4, memory.data() + 20, 12);
    // The scale factor is the source size over the stack size, 1024 / 256 = 4 on each axis.
    EXPECT_EQ(std::vector<float>(floats, floats + 4), (std::vector<float>{4, 4, 1024, 1024}));
    EXPECT_EQ(depth, 2u);
    // The stack's centre is a fraction of the source, so 0.5 is the middle, where the loaded
    // windows lie.
    EXPECT_EQ(std::vector<float>(floats + 4, floats + 7), (std::vector<float>{0.5f, 0.5f, 1.0f}));
    const InputElementDesc other = InputElementDesc::Make("COLOR", 116, 1);
    InputLayout none(&other, 1);
    Bytes untouched(16, 0);
    // A layout that names none of the clipmap's parameters gives false, even though the clipmap is
    // loaded.
    EXPECT_FALSE(clipmap->WriteParameters(nullptr, ParameterTarget{&none, untouched.data()}, 0, 0));
    clipmap->Release();
    ReleaseBucket(bucket);
}

TEST_P(ClipmapLoading, ASourceNoLargerThanTheStackLoadsItsPyramidAlone)
{
    const std::string small = m_folder / "Small.dds";
    // The edge equals the stack size, the largest source that still needs no levels.
    WriteSource(small, 256);
    Bucket* bucket = m_thread->CreateBucket("Bucket_SmallClipmap");
    auto* clipmap = new Clipmap();
    clipmap->AddRef();
    clipmap->SetSourcePath(small.c_str());
    // The load is started through the bucket directly, with the stack size as an argument, instead
    // of by reading an image.
    ASSERT_TRUE(bucket->LoadClipmap(clipmap, 256));
    ASSERT_TRUE(WaitForLoads(bucket));
    ASSERT_TRUE(clipmap->IsLoaded());
    EXPECT_EQ(clipmap->GetLevels(), 0);
    EXPECT_EQ(clipmap->GetTextureCount(), 1);
    // An index past the reported count gives null.
    EXPECT_EQ(clipmap->GetTexture(1), nullptr);
    ASSERT_NE(clipmap->GetTexture(0), nullptr);
    const Bytes texels = ReadBack(clipmap->GetTexture(0), 256 * 256 * 4, 0);
    const Texel t = TexelAt(texels, 256, 200, 17);
    EXPECT_EQ(t.x, 200u);
    EXPECT_EQ(t.y, 17u);
    // With no levels above it, the pyramid starts at the source's own level 0.
    EXPECT_EQ(t.level, 0u);
    // The pyramid's copy is not listed among the rectangles, so a clipmap without slices has none.
    EXPECT_TRUE(clipmap->GetLastRectangles().empty());
    clipmap->Release();
    ReleaseBucket(bucket);
}

// A read that fails after its clipmap started loading frees what it made, as the scene-object reader does; the
// load holds its own reference, so it ends on a clipmap no one else has (the address sanitizer would see the
// freed memory, the leak check a clipmap left behind).
TEST_P(ClipmapLoading, AClipmapFreedByAFailedReadWhileLoadingEndsItsLoadHarmlessly)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_FreedClipmap");
    // The scene reader frees on the loading thread, ahead of the load it started; here the read runs on the test's
    // thread, so the loading thread waits behind a gate until the clipmap has been freed.
    ThreadsTest::HeldThread held(*m_thread->GetLoadingThread());
    // The loading thread must be standing at the gate before the read queues the load. Otherwise
    // the load could finish before the clipmap is freed.
    ASSERT_TRUE(held.WaitHeld());
    Clipmap source;
    source.SetSourcePath(m_source.c_str());
    source.SetStackSize(256);
    void* made = ObjectFactory::Create(Clipmap::GetClassTypeId(), ObjectFactory::ONE);
    // The factory's untyped pointer is turned back into a PropertyModifier first and only then
    // into a Clipmap. A direct cast would skip any pointer adjustment between base and derived
    // class.
    auto* clipmap = static_cast<Clipmap*>(static_cast<PropertyModifier*>(made));
    const bool read =
        QelRendererTest::ReadModifierImage(*clipmap, QelRendererTest::WriteModifierImage(source, 0), bucket, 0);
    EXPECT_TRUE(read);
    // The test has added no reference, and the load cannot advance while the gate is shut, so the
    // count can be read without a race.
    EXPECT_GT(clipmap->GetReferences(), 0);  // the load's
    // Destroy gets the pointer exactly as Create returned it, with the same type and the same ONE.
    // From here on the test must not touch the clipmap.
    EXPECT_TRUE(ObjectFactory::Destroy(Clipmap::GetClassTypeId(), made, ObjectFactory::ONE));
    // Only now does the load run, against a clipmap that nothing but its own reference keeps
    // alive.
    held.Open();
    EXPECT_TRUE(WaitForLoads(bucket));
    ReleaseBucket(bucket);
}

// A single parameter value is supplied, so each ClipmapLoading test runs once, under the name
// suffix Null.
INSTANTIATE_TEST_SUITE_P(Backends, ClipmapLoading, testing::Values(true),
                         [](const testing::TestParamInfo<bool>&) { return "Null"; });
}
