// The demo textures of the built Data folder, loaded end to end: the bucket's library, the loading and process
// threads, the texture reader and the render thread's device.
#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/Renderer.h"
#include "Platform/D3D9/DdsHeader.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Io/TextureUpdate.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "Support/TempFolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "DeviceThreadTest.h"
#include "ThreadsTestSupport.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using ThreadsTest::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

using ThreadsTest::BuildFolder;

// Loads textures through a bucket and follows them from the request over the loading thread to the
// upload that a rendered frame runs. A finished query means that the loading side is through, not
// that the device has the data, so the tests run a frame before they look at the result. Contents
// are checked by reading levels back into a buffer that the caller frees. The last tests hold the
// loading thread still to fix the order of loads, deletions and the bucket's release. Each test
// runs on two backends, and its parameter is true for the null one.
Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// What a demo texture must look like once loaded. The source may carry options after the file
// name, as the request is made with that whole string, while the file is the built one that the
// device's bytes are compared with.
struct Demo
{
    const char* source;
    const char* file;
    std::uint32_t width, height, levels;
    std::int32_t format;
    std::uint32_t blockBits;  // bits per texel, and the block side (4, or 1 uncompressed)
    std::uint32_t block;
};
// Full mip chains run down to 1 x 1, so 256 gives 9 levels and 64 gives 7; the one uncompressed
// entry has a single level.
const Demo DEMOS[] = {
    {"3D/Textures/Placeholder.tga", "Data/3D/Textures/Placeholder.dds", 256, 256, 9,
     static_cast<std::int32_t>(D3D9::MakeFourCC('D', 'X', 'T', '1')), 4, 4},
    {"3D/Textures/Blob.tga", "Data/3D/Textures/Blob.dds", 64, 64, 7,
     static_cast<std::int32_t>(D3D9::MakeFourCC('D', 'X', 'T', '5')), 8, 4},
    {"3D/Textures/Gui/Jauge3D_Fill.tga -u8888", "Data/3D/Textures/Gui/Jauge3D_Fill.dds", 64, 8, 1, 21, 32, 1},
    {"3D/Textures/Gui/Pause_Active_Normal.tga -dxt5", "Data/3D/Textures/Gui/Pause_Active_Normal.dds", 64, 64, 7,
     static_cast<std::int32_t>(D3D9::MakeFourCC('D', 'X', 'T', '5')), 8, 4},
    {"3D/Textures/Gui/Pause_Active_Overlay.tga -dxt5", "Data/3D/Textures/Gui/Pause_Active_Overlay.dds", 64, 64, 7,
     static_cast<std::int32_t>(D3D9::MakeFourCC('D', 'X', 'T', '5')), 8, 4},
};

class TextureLoading : public ThreadsTest::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        // With no mip levels skipped, the loaded width, height and level count can be compared
        // with the full-size file.
        g_MaxMipSkip.store(0);
        StartThread("Data/3D/Textures/Placeholder.dds");
    }
};
}

TEST_P(TextureLoading, TheDemoTexturesLoadAndReachTheDevice)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_Textures");
    ASSERT_NE(bucket, nullptr);
    std::vector<Texture*> textures;
    // Sized once before the requests, because each request gets the address of its query and a
    // vector that grew would move them.
    std::vector<spQuery> queries(std::size(DEMOS));
    for (std::size_t i = 0; i < std::size(DEMOS); ++i)
    {
        TextureDesc desc;
        desc.SetPath(DEMOS[i].source);
        desc.SetName("DIFFUSE");
        std::int32_t status = -1;
        textures.push_back(bucket->GetTexture(desc, &queries[i], &status));
        ASSERT_NE(textures.back(), nullptr);
        EXPECT_EQ(status, TextureLibrary::STATUS_LOADING);
    }
    // All requests are posted before the first wait, so the loads are in flight together and may
    // finish in any order.
    for (std::size_t i = 0; i < std::size(DEMOS); ++i)
        EXPECT_TRUE(WaitUntil([&] { return queries[i].GetStatus() == QueryBase::STATUS_DONE; })) << DEMOS[i].file;
    EXPECT_TRUE(RunFrame());  // the frame that runs the uploads
    for (std::size_t i = 0; i < std::size(DEMOS); ++i)
    {
        const Demo& demo = DEMOS[i];
        Texture* texture = textures[i];
        EXPECT_TRUE(texture->IsReady()) << demo.file;
        EXPECT_EQ(texture->GetWidth(), demo.width) << demo.file;
        EXPECT_EQ(texture->GetHeight(), demo.height) << demo.file;
        EXPECT_EQ(texture->m_buffer->m_words[1], demo.levels) << demo.file;
        ASSERT_NE(texture->m_buffer->m_layout, nullptr);
        EXPECT_EQ(texture->m_buffer->m_layout->GetElement(0).format, demo.format) << demo.file;
        EXPECT_NE(texture->m_buffer->m_deviceObject, nullptr) << demo.file;
        // The null backend run ends here; the contents are compared only on the backend whose
        // parameter is false.
        if (GetParam())
            continue;
        // Every level back from the device, byte for byte as the file holds it.
        const Bytes file = ReadAll(BuildFolder() / demo.file);
        // The pixel data of a DDS file starts after 4 bytes of magic and a 124-byte header; the
        // levels then follow each other without gaps.
        std::size_t offset = 128;
        for (std::uint32_t level = 0, w = demo.width, h = demo.height; level < demo.levels; ++level)
        {
            // A compressed level takes at least one whole 4 x 4 block. The 1 x 1 level at 4 bits
            // per texel is therefore 4 * 4 * 4 / 8 = 8 bytes, while the 256 x 256 one is 32,768.
            const std::size_t bytes = std::size_t(std::max(w, demo.block)) * std::max(h, demo.block) *
                                      demo.blockBits / 8;
            BufferUpdate* readBack = RenderThread::NewBufferUpdate(texture->m_buffer, static_cast<std::int32_t>(bytes),
                                                                   0, static_cast<std::uint16_t>(level), 0);
            ASSERT_NE(readBack, nullptr);
            // The query is created before the request is posted, and the buffer may be read only
            // after it reports done, since another thread fills it.
            spQuery read(m_thread->CreateQuery());
            m_thread->PostRetrieveDeviceData(readBack);
            ASSERT_TRUE(WaitUntil([&] { return read.GetStatus() == QueryBase::STATUS_DONE; }));
            EXPECT_EQ(Bytes(readBack->data, readBack->data + bytes), Bytes(file.begin() + offset,
                                                                            file.begin() + offset + bytes))
                << demo.file << " level " << level;
            FreeBufferUpdate(readBack);
            offset += bytes;
            // Halving stops at 1; without the lower bound the integer division would give a side
            // of 0.
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
    }
    ReleaseBucket(bucket);
}

TEST_P(TextureLoading, AMissingTextureIsNamedAndStaysLoading)
{
    if (!GetParam())
        GTEST_SKIP() << "the missing file's message box is only logged headless";
    Bucket* bucket = m_thread->CreateBucket("Bucket_Missing");
    TextureDesc desc;
    desc.SetPath("3D/Textures/Missing.tga -dxt5");
    desc.SetName("DIFFUSE");
    spQuery query;
    // Capturing starts before the request, as the message is written by another thread and could
    // otherwise be missed.
    testing::internal::CaptureStderr();
    Texture* texture = bucket->GetTexture(desc, &query);
    ASSERT_NE(texture, nullptr);
    // The query finishes although there is no file, so done does not mean loaded; callers have to
    // ask the texture whether it is ready.
    EXPECT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
    EXPECT_TRUE(RunFrame());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("File not found: 3D/Textures/Missing.tga -dxt5 (Data/3D/Textures/Missing.dds - -dxt5)"),
              std::string::npos)
        << log;
    EXPECT_FALSE(texture->IsReady());
    EXPECT_NE(texture->m_buffer->m_state & Bucket::STATE_LOADING, 0u);
    ReleaseBucket(bucket);
}

namespace
{
// An 8 x 8 A8R8G8B8 file whose texel (x, y) holds bytes (x, y, seed, 255).
void WriteTextureFile(const std::string& path, std::uint8_t seed)
{
    D3D9::DdsDescription description;
    description.format = D3D9::D3DFMT_A8R8G8B8;
    description.width = description.height = 8;
    const auto header = D3D9::WriteDdsHeader(description);
    Bytes file(header.begin(), header.end());
    // Rows are the outer loop, so texel (x, y) starts (y * 8 + x) * 4 bytes after the header; for
    // (5, 3) that is byte 116.
    for (std::uint8_t y = 0; y < 8; ++y)
        for (std::uint8_t x = 0; x < 8; ++x)
            file.insert(file.end(), {x, y, seed, 255});
    // The temporary stream closes at the end of this statement, so the file is complete before an
    // update can open it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}
}

TEST_P(TextureLoading, UpdatesFromAFileReplaceLevelsAndRegionsAndKeepCachedFilesOpen)
{
    TestSupport::TempFolder folder;
    const std::string path = folder / "Update.dds";
    WriteTextureFile(path, 1);
    Bucket* bucket = m_thread->CreateBucket("Bucket_Update");
    TextureDesc desc;
    desc.SetName(path.c_str());
    // Format 21 is the A8R8G8B8 that the file is written in, so texels can be compared byte for
    // byte without conversion.
    Texture* texture = bucket->CreateTexture(desc, 21, 8, 8, 1, false, false, false, false, false, false, false);
    ASSERT_NE(texture, nullptr);
    auto deviceTexels = [&]() {
        BufferUpdate* readBack = RenderThread::NewBufferUpdate(texture->m_buffer, 8 * 8 * 4, 0, 0, 0);
        spQuery read(m_thread->CreateQuery());
        m_thread->PostRetrieveDeviceData(readBack);
        EXPECT_TRUE(WaitUntil([&] { return read.GetStatus() == QueryBase::STATUS_DONE; }));
        // The texels are copied out first because freeing the update also ends the use of its
        // data.
        Bytes texels(readBack->data, readBack->data + 8 * 8 * 4);
        FreeBufferUpdate(readBack);
        return texels;
    };
    // Posts one update, waits for the loading side and then runs the frame that uploads it, so the
    // texels may be read back as soon as this returns. The same region serves as source and
    // destination, which keeps texels at their own coordinates.
    auto update = [&](const TextureRegion* region, bool cache) {
        spQuery done(m_thread->CreateLoadingQuery());
        ASSERT_TRUE(PostUpdateTexture(*m_thread, texture, 0, 0, region, region, cache));
        ASSERT_TRUE(WaitUntil([&] { return done.GetStatus() == QueryBase::STATUS_DONE; }));
        EXPECT_TRUE(RunFrame());
    };
    // The third byte of a texel is the seed, which tells which version of the file it came from.
    auto seedAt = [](const Bytes& texels, int x, int y) { return texels[(y * 8 + x) * 4 + 2]; };

    // Taken before the first update as the baseline: an update that kept its reference would hold
    // the buffer alive for good.
    const std::int32_t references = texture->m_buffer->GetReferences();
    update(nullptr, false);
    Bytes texels = deviceTexels();
    EXPECT_EQ(texels[(3 * 8 + 5) * 4], 5);  // texel (5, 3) as the file has it
    EXPECT_EQ(texels[(3 * 8 + 5) * 4 + 1], 3);
    EXPECT_EQ(seedAt(texels, 0, 0), 1);
    EXPECT_EQ(texture->m_buffer->GetReferences(), references);  // the update's reference was dropped

    // The region covers texels 2 to 5 in both directions, so (2, 2) and (5, 5) change while (1, 1)
    // and (6, 2) keep seed 1.
    const TextureRegion region{2, 2, 0, 4, 4, 1, 0};
    WriteTextureFile(path, 2);
    update(&region, true);
    texels = deviceTexels();
    EXPECT_EQ(seedAt(texels, 2, 2), 2);
    EXPECT_EQ(seedAt(texels, 5, 5), 2);
    EXPECT_EQ(seedAt(texels, 1, 1), 1);  // outside the region: the first load's
    EXPECT_EQ(seedAt(texels, 6, 2), 1);
    EXPECT_EQ(texels[(5 * 8 + 4) * 4], 4);  // texel (4, 5) at its place
    EXPECT_EQ(m_thread->GetLoadingThread()->GetStreamCache().Count(), 1u);

    // The file stays open in the cache: gone from the folder, it is still read.
    std::filesystem::remove(path);
    // Only the 2 x 2 corner is replaced: (1, 1) turns to seed 2 and (2, 0) keeps 1. The count of
    // open files stays at one, as the cached stream is used again.
    const TextureRegion corner{0, 0, 0, 2, 2, 1, 0};
    update(&corner, true);
    texels = deviceTexels();
    EXPECT_EQ(seedAt(texels, 0, 0), 2);
    EXPECT_EQ(seedAt(texels, 1, 1), 2);
    EXPECT_EQ(seedAt(texels, 2, 0), 1);
    EXPECT_EQ(m_thread->GetLoadingThread()->GetStreamCache().Count(), 1u);

    const std::string climbingPath = folder / "../Update.dds";
    TextureDesc climbing;
    climbing.SetName(climbingPath.c_str());
    Texture* refused = bucket->CreateTexture(climbing, 21, 8, 8, 1, false, false, false, false, false, false, false);
    testing::internal::CaptureStderr();
    spQuery done(m_thread->CreateLoadingQuery());
    ASSERT_TRUE(PostUpdateTexture(*m_thread, refused, 0, 0, nullptr, nullptr, false));
    // The query finishes for an update whose file cannot be opened as well, so a waiting caller is
    // not left hanging; the failure shows only in the log.
    EXPECT_TRUE(WaitUntil([&] { return done.GetStatus() == QueryBase::STATUS_DONE; }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be opened"), std::string::npos);
    ReleaseBucket(bucket);
}

// A texture let go while its file still waits on the loading thread keeps its buffer until the upload that the
// load posts has run (an earlier deletion left that upload writing into a freed buffer).
TEST_P(TextureLoading, ATextureDeletedBeforeItsFileArrivedIsLetGoAfterItsUpload)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_Deleted");
    ASSERT_NE(bucket, nullptr);
    ThreadsTest::HeldThread held(*m_thread->GetLoadingThread());
    // The thread must be known to be held before the load is requested, or the file could be
    // through before the deletion is posted.
    ASSERT_TRUE(held.WaitHeld());

    TextureDesc desc;
    desc.SetPath(DEMOS[1].source);
    desc.SetName("DIFFUSE");
    desc.SetOption(0);
    Texture* texture = bucket->LoadTexture(desc);
    ASSERT_NE(texture, nullptr);
    // Remembered so that the later check can tell that the texture still has this very buffer and
    // not just some buffer.
    BufferReference* buffer = texture->m_buffer;
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(m_thread->PostDeleteLoadedTexture(texture, bucket));
    // Several frames give the deletion time to act too early; the buffer has to survive them all
    // while the load is queued.
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_TRUE(RunFrame());
    EXPECT_EQ(texture->m_buffer, buffer) << "let go while its load was still queued";

    held.Open();
    // Frames are run inside the wait because the upload and the deletion behind it need them;
    // waiting alone would never see the buffer go. The bucket is released only afterwards, as the
    // texture read here lies in its pool.
    EXPECT_TRUE(WaitUntil([&] {
        RunFrame();
        return texture->m_buffer == nullptr;
    }));
    ReleaseBucket(bucket);
}

// The GUI lets its textures go through the delay chain as the game ends, while the renderer drops its default
// bucket: the bucket, whose pool holds the texture, stays until that deletion has run (deleted first, the late
// deletion read the freed pool).
TEST_P(TextureLoading, ABucketDroppedWhileATextureDeletionTravelsTheDelayChainWaitsForIt)
{
    Bucket* bucket = m_thread->CreateBucket("Bucket_DroppedFirst");
    ASSERT_NE(bucket, nullptr);
    TextureDesc desc;
    desc.SetPath("white_tex");
    desc.SetName("DIFFUSE");
    Texture* texture = bucket->CreateTexture(desc, 21, 2, 2, 1, false, false, false, false, false, false, false);
    ASSERT_NE(texture, nullptr);
    BufferReference* buffer = texture->m_buffer;
    ASSERT_NE(buffer, nullptr);

    ThreadsTest::HeldThread held(*m_thread->GetLoadingThread());
    ASSERT_TRUE(held.WaitHeld());
    // The deletion is posted before the bucket is released; this order is what obliges the bucket
    // to wait for it.
    ASSERT_TRUE(m_thread->PostDeleteLoadedTexture(texture, bucket));
    ReleaseBucket(bucket);
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_TRUE(RunFrame());
    // Reading the texture is itself part of the check, since its memory belongs to the bucket that
    // was just dropped.
    EXPECT_EQ(texture->m_buffer, buffer) << "the bucket went while its texture's deletion was on its way";

    held.Open();
    // The wait ends as soon as the buffer is gone, so the texture is not touched again once the
    // bucket is free to follow.
    EXPECT_TRUE(WaitUntil([&] {
        RunFrame();
        return texture->m_buffer == nullptr;
    }));
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_TRUE(RunFrame());  // the bucket's deletion, posted by the deletion's end
}

// The parameter picks the backend, true for the null one and false for Gl, and the names show
// which of them a failing test ran on.
INSTANTIATE_TEST_SUITE_P(Backends, TextureLoading, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Null" : "Gl"; });
