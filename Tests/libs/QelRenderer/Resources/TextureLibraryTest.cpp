/*
 * Checks how a Bucket finds, creates and releases textures. GetTexture goes through the bucket's
 * library, where path, parameter name and a missing path decide whether a texture is found,
 * loaded, made as a variant or kept as anonymous; the status output tells which. CreateTexture
 * makes textures from a format and size, and the tests compare the resulting usage, dynamic value
 * and byte size. The last two tests need more than the fixture: one uses a real RenderThread, the
 * other deletes its bucket itself to check that release leaves nothing allocated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/D3D9/D3D9Types.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Resources/TextureLibrary.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"

using namespace QelRenderer;

namespace
{
// A null path is allowed and gives a texture that the library cannot look up by path.
TextureDesc Desc(const char* path, const char* name)
{
    TextureDesc desc;
    desc.SetPath(path);
    desc.SetName(name);
    return desc;
}

// A bucket without render thread: loads are marked but never posted.
class TextureLibraryTest : public testing::Test
{
protected:
    // Built anew for each test of the fixture, so the library counts below start from zero.
    Bucket m_bucket{nullptr, "Bucket_Test", 0};
};
}

TEST_F(TextureLibraryTest, PathsDifferingInCaseNameOneTexture)
{
    std::int32_t status = -1;
    Texture* first = m_bucket.GetTexture(Desc("3D/Textures/Blob.tga", "DIFFUSE"), nullptr, &status);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(status, TextureLibrary::STATUS_LOADING);
    // Without a render thread nothing finishes the load, so the flag is still set here.
    EXPECT_NE(first->m_buffer->m_state & Bucket::STATE_LOADING, 0u);
    // The spelling of the first request is kept; the later one in other case matches it without
    // replacing it.
    EXPECT_STREQ(first->m_desc.GetPath(), "3D/Textures/Blob.tga");
    // The name hash does not depend on the path: a description without one hashes the same.
    EXPECT_EQ(first->m_desc.GetNameHash(), TextureDesc(Desc(nullptr, "DIFFUSE")).GetNameHash());
    EXPECT_EQ(m_bucket.GetTexture(Desc("3d/TEXTURES/blob.TGA", "DIFFUSE"), nullptr, &status), first);
    EXPECT_EQ(status, TextureLibrary::STATUS_FOUND);
    EXPECT_EQ(m_bucket.GetTextureLibrary().PathCount(), 1u);
}

TEST_F(TextureLibraryTest, AnotherParameterNameGivesOneVariantSharingTheBuffer)
{
    std::int32_t status = -1;
    Texture* diffuse = m_bucket.GetTexture(Desc("3D/Textures/Blob.tga", "DIFFUSE"), nullptr, &status);
    Texture* normal = m_bucket.GetTexture(Desc("3D/Textures/Blob.tga", "NORMAL"), nullptr, &status);
    ASSERT_NE(normal, nullptr);
    EXPECT_NE(normal, diffuse);
    EXPECT_EQ(status, TextureLibrary::STATUS_VARIANT);
    // One buffer serves both names, so the reference count must be 2, or releasing one texture
    // would take the buffer from the other.
    EXPECT_EQ(normal->m_buffer, diffuse->m_buffer);
    EXPECT_EQ(diffuse->m_buffer->GetReferences(), 2);
    EXPECT_STREQ(normal->m_desc.GetName(), "NORMAL");
    // A repeated request finds the existing variant, so the variant count stays at 1.
    EXPECT_EQ(m_bucket.GetTexture(Desc("3D/Textures/Blob.tga", "NORMAL"), nullptr, &status), normal);
    EXPECT_EQ(status, TextureLibrary::STATUS_FOUND);
    EXPECT_EQ(m_bucket.GetTextureLibrary().VariantCount(), 1u);
}

TEST_F(TextureLibraryTest, NoPathJoinsTheAnonymousListAndOverlongPathsAreRefused)
{
    std::int32_t status = -1;
    Texture* anonymous = m_bucket.GetTexture(Desc(nullptr, "CURSOR"), nullptr, &status);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(status, TextureLibrary::STATUS_ANONYMOUS);
    EXPECT_EQ(m_bucket.GetTextureLibrary().AnonymousCount(), 1u);

    // 3 + 252 + 4 characters make 259, the longest path accepted; the next string has 260.
    const std::string fits = "3D/" + std::string(252, 'a') + ".tga";  // 259 characters
    const std::string tooLong = "3D/" + std::string(253, 'a') + ".tga";
    m_bucket.GetTexture(Desc(fits.c_str(), "DIFFUSE"), nullptr, &status);
    EXPECT_EQ(m_bucket.GetTextureLibrary().PathCount(), 1u);
    // Capturing must begin before the call that prints the message, and fetching the text ends it.
    testing::internal::CaptureStderr();
    Texture* refused = m_bucket.GetTexture(Desc(tooLong.c_str(), "DIFFUSE"), nullptr, &status);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("passes 259 characters"), std::string::npos);
    // The caller still gets a texture object for a refused path, but one that is not ready, so a
    // non-null result does not prove that the path was accepted.
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->IsReady());
    EXPECT_EQ(m_bucket.GetTextureLibrary().PathCount(), 1u);  // never mapped, never loaded
}

TEST_F(TextureLibraryTest, CreatedTexturesTakeTheirUsageAndDynamicValue)
{
    struct Case
    {
        const char* name;
        std::int32_t format;
        bool dynamic, multisampled, staging;
        std::int32_t dynamicValue;
        std::uint32_t usage;
    };
    // At most one of the three flags is set per row, so each dynamic value (0, 1 or 4) can be
    // traced to its flag. The last row changes just the format, and with it the usage.
    const Case cases[] = {
        {"Static", 21, false, false, false, 0, 0x8},
        {"Dynamic", 21, true, false, false, 1, 0x8},
        {"Staging", 21, false, false, true, 4, 0x8},
        {"Uyvy", static_cast<std::int32_t>(D3D9::MakeFourCC('U', 'Y', 'V', 'Y')), false, false, false, 0, 0x228},
    };
    for (const Case& c : cases)
    {
        Texture* texture = m_bucket.CreateTexture(Desc(nullptr, "T"), c.format, 64, 32, 1, false, false, false,
                                                  c.dynamic, c.multisampled, c.staging, false);
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->m_buffer->m_dynamic, c.dynamicValue) << c.name;
        EXPECT_EQ(texture->m_buffer->m_usage, c.usage) << c.name;
        // 64 x 32 texels take 8192 bytes at four bytes each and 4096 for UYVY at two. The
        // std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(texture->m_buffer->m_byteSize, 64u * 32u * (c.name == std::string("Uyvy") ? 2u : 4u)) << c.name;
        ASSERT_NE(texture->m_buffer->m_layout, nullptr);
        EXPECT_EQ(texture->m_buffer->m_layout->GetElement(0).format, c.format);
    }
}

TEST_F(TextureLibraryTest, BlockFormatsAreSizedInWholeBlocks)
{
    const std::int32_t dxt1 = static_cast<std::int32_t>(D3D9::MakeFourCC('D', 'X', 'T', '1'));
    const std::int32_t dxt5 = static_cast<std::int32_t>(D3D9::MakeFourCC('D', 'X', 'T', '5'));
    // A DXT1 block takes 8 bytes and a DXT5 block 16. At 6 x 6 the sides round up to two blocks
    // each, so DXT1 needs 2 x 2 x 8 = 32. Format 21 has no blocks: 3 x 5 texels at four bytes are
    // 60.
    struct Case
    {
        std::int32_t format;
        std::uint32_t width, height, bytes;
    };
    // A side under four texels, or no multiple of four, still takes its last 4 x 4 block whole.
    for (const Case& c : {Case{dxt1, 2, 2, 8}, Case{dxt5, 2, 2, 16}, Case{dxt1, 6, 6, 32}, Case{dxt1, 64, 32, 1024},
                          Case{21, 2, 2, 16}, Case{21, 3, 5, 60}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " of format " << c.format);
        Texture* texture = m_bucket.CreateTexture(Desc(nullptr, "T"), c.format, c.width, c.height, 1, false, false,
                                                  false, false, false, false, false);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->m_buffer->m_byteSize, c.bytes);
    }
}

TEST(BucketTextures, RenderTargetsAreReadyAndRegisteredWithTheRenderThread)
{
    RenderThread thread;
    Bucket* bucket = thread.CreateBucket("Bucket_Targets");
    ASSERT_NE(bucket, nullptr);
    for (const bool multisampled : {false, true})
    {
        // Taken afresh in each pass, because the command queued for the previous target still
        // counts.
        const std::int32_t queued = thread.CountQueued(0x7);
        Texture* target = bucket->CreateTexture(Desc(nullptr, "TARGET"), 21, 128, 128, 0, true, true, false, false,
                                                multisampled, false, false);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->m_buffer->m_dynamic, 2);
        EXPECT_EQ(target->m_buffer->m_usage, multisampled ? 0x128u : 0x28u);
        // A render target has nothing to load, so it is ready at once, unlike the textures fetched
        // by path above.
        EXPECT_EQ(target->m_buffer->m_state, BufferReference::STATE_READY);
        // The call passes 0 after the two sides, and the stored value is raised to 1.
        EXPECT_EQ(target->m_buffer->m_words[1], 1);  // at least one level
        EXPECT_EQ(thread.CountQueued(0x7), queued + 1);  // AddRenderTarget
    }
    // Comes before the thread goes out of scope; the bucket came from the thread and is not
    // deleted here.
    thread.ReleaseRenderer();
}

TEST(BucketTextures, ReleaseAllLeavesNoAllocationBehind)
{
    // The count covers more than this bucket, so the test compares against a starting value
    // instead of zero.
    const std::int32_t buffersBefore = BufferReferencesInUse();
    // Allocated by hand so that the counts can be checked between ReleaseAll and the delete.
    auto* bucket = new Bucket(nullptr, "Bucket_Release", 0);
    for (int i = 0; i < 130; ++i)  // two chunks of textures
    {
        const std::string path = "3D/Textures/T" + std::to_string(i) + ".tga";
        bucket->GetTexture(Desc(path.c_str(), "DIFFUSE"));
        // The second name makes a variant on the same buffer, so 260 requests add 130 buffers.
        bucket->GetTexture(Desc(path.c_str(), "NORMAL"));
    }
    for (int i = 0; i < 3; ++i)
    {
        UserData* node = bucket->NewUserData();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->blob, nullptr);  // zeroed
        node->size = 100;
        // The node takes over the array: the test never deletes it, and the bucket must free it on
        // release.
        node->blob = new std::uint8_t[100];
    }
    ASSERT_NE(bucket->CopyString("kept until the release"), nullptr);
    EXPECT_EQ(BufferReferencesInUse(), buffersBefore + 130);
    bucket->ReleaseAll(nullptr);
    EXPECT_EQ(BufferReferencesInUse(), buffersBefore);
    EXPECT_EQ(bucket->GetTextureCount(), 0u);
    EXPECT_EQ(bucket->GetTextureLibrary().PathCount(), 0u);
    delete bucket;  // LeakSanitizer checks the blobs, chunks and strings at exit
}
