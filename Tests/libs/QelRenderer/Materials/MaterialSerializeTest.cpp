// Tests/libs/QelRenderer/Materials/MaterialSerializeTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "libs/QelRenderer/Io/ByteStream.h"
#include "libs/QelRenderer/Io/ModifierImage.h"

namespace
{
using QelRenderer::Bucket;
using QelRenderer::InputElementDesc;
using QelRenderer::Material;
using QelRenderer::Serializer;
using QelRenderer::SerializerContext;
using Bytes = std::vector<std::uint8_t>;
using QelRendererTest::ByteStream;
using QelRendererTest::ReadModifierImage;
using QelRendererTest::WriteModifierImage;

// Materials and holders on the default bucket of a render thread that is never started.
class MaterialSerialize : public testing::Test
{
protected:
    void SetUp() override
    {
        QelRenderer::TextureDesc desc;
        desc.SetPath("3D/Textures/Placeholder.tga");
        desc.SetName("DIFFUSE");
        // The texture comes from the default bucket, so a later read of the same description can
        // be checked for finding this very object.
        m_texture = Default()->GetTexture(desc);
        ASSERT_NE(m_texture, nullptr);
        m_written = QelRenderer::NewMaterial();
        // The test's own reference, given back in TearDown.
        m_written->AddRef();
        m_written->AddParameter(InputElementDesc::Make("COLOR", 116));
        const float colour[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        m_written->SetParameter("COLOR", colour, 1, 0);
        m_written->AddTexture(m_texture);
    }
    void TearDown() override
    {
        // The material refers to a texture of the default bucket, so it is released before the
        // renderer takes the buckets down.
        m_written->Release();
        m_thread.ReleaseRenderer();
    }
    Bucket* Default() { return m_thread.GetDefaultBucket(); }

    QelRenderer::RenderThread m_thread;
    QelRenderer::Texture* m_texture = nullptr;
    Material* m_written = nullptr;
};

TEST_F(MaterialSerialize, AMaterialReadsBackItsValuesAndTexturesInEitherByteOrder)
{
    // Each image is written and read with the same swap flag, so both byte orders must lead to the
    // same values.
    for (std::int32_t swap : {0, 1})
    {
        const Bytes image = WriteModifierImage(*m_written, swap);
        Material* read = QelRenderer::NewMaterial();
        read->AddRef();
        ASSERT_TRUE(ReadModifierImage(*read, image, Default(), swap)) << swap;
        // The pointers are compared, not the contents: equal declarations must give one shared
        // layout object.
        EXPECT_EQ(read->GetBlock().GetLayout(), m_written->GetBlock().GetLayout()) << "the registry's layout";
        float colour[4] = {};
        EXPECT_EQ(read->GetParameter("COLOR", colour, 1, 0), 16u);
        EXPECT_EQ(colour[0], 1.0f);
        EXPECT_EQ(colour[3], 4.0f);
        ASSERT_EQ(read->GetTextureCount(), 1);
        // The image carries the texture's description, and reading it must lead to the existing
        // texture instead of a second one.
        EXPECT_EQ(read->GetTexture(0), m_texture) << "found in the bucket";
        read->Release();
    }
    // 1.0f is 0x3F800000, which is 00 00 80 3F with the low byte first and 3F 80 00 00 when
    // swapped.
    const std::uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
    const std::uint8_t oneSwapped[4] = {0x3F, 0x80, 0x00, 0x00};
    const Bytes plain = WriteModifierImage(*m_written, 0);
    const Bytes swapped = WriteModifierImage(*m_written, 1);
    EXPECT_NE(std::search(plain.begin(), plain.end(), one, one + 4), plain.end());
    EXPECT_NE(std::search(swapped.begin(), swapped.end(), oneSwapped, oneSwapped + 4), swapped.end())
        << "the floats go component by component";
}

TEST_F(MaterialSerialize, ADataSizeThatDiffersFromTheLayoutOrACountPastTheStreamIsRefused)
{
    Bytes image = WriteModifierImage(*m_written, 0);
    // The data size (16) stands right before the data, whose first float is 1.0.
    const std::uint8_t sizeAndData[8] = {0x10, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F};
    // The size is searched together with the first float, since a lone 0x10 could match elsewhere
    // in the image.
    auto at = std::search(image.begin(), image.end(), sizeAndData, sizeAndData + 8);
    ASSERT_NE(at, image.end());
    Bytes larger = image;
    // Changes the low byte of the size from 16 to 32, while the layout still needs 16.
    larger[std::size_t(at - image.begin())] = 0x20;
    Material* read = QelRenderer::NewMaterial();
    read->AddRef();
    EXPECT_FALSE(ReadModifierImage(*read, larger, Default(), 0));
    // Keeps the four size bytes and two bytes of data, so the image promises 16 bytes and ends
    // after 2.
    Bytes truncated(image.begin(), at + 6);
    EXPECT_FALSE(ReadModifierImage(*read, truncated, Default(), 0));
    read->Release();
}

TEST_F(MaterialSerialize, AByteSwappedArrayCountThatWrapsTheRecordSizeIsRefused)
{
    Bytes image = WriteModifierImage(*m_written, 1);
    // The element's name, then its word, its format (116) and its array count, big-endian.
    const std::uint8_t formatAndCount[8] = {0, 0, 0, 116, 0, 0, 0, 0};
    // The search for the format starts at the name, so that an equal byte pattern earlier in the
    // image is not taken.
    const auto name = std::search(image.begin(), image.end(), "COLOR", "COLOR" + 5);
    ASSERT_NE(name, image.end());
    const auto at = std::search(name, image.end(), formatAndCount, formatAndCount + 8);
    // Fixes the distance from the start of the name to the format. The array count follows the
    // format's four bytes, which makes at + 4 the right place to overwrite.
    ASSERT_EQ(at - name, 36);
    // 0x02000001 items of 128 bits are 2^32 + 128 bits: in 32 bits, the 16 bytes the file holds.
    const std::uint8_t count[4] = {0x02, 0x00, 0x00, 0x01};
    // The count is written high byte first because this image is swapped.
    std::copy(count, count + 4, at + 4);
    Material* read = QelRenderer::NewMaterial();
    read->AddRef();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadModifierImage(*read, image, Default(), 1));
    const std::string log = testing::internal::GetCapturedStderr();
    // A layout size cut to 32 bits would be 128 bits, or 16 bytes, and would agree with the data.
    // The log has to show a layout of 0 instead, so the two sizes differ and the read fails.
    EXPECT_NE(log.find("Material: 16 data bytes for a layout of 0"), std::string::npos) << log;
    read->Release();
}

TEST_F(MaterialSerialize, ReadingAHolderFindsOrStartsItsTextureAndClearsItsOptions)
{
    QelRenderer::TextureHolder* written = QelRenderer::NewTextureHolder();
    written->AddRef();
    // This texture lives on the stack and is unknown to the bucket, so reading cannot find it and
    // has to make another from its path. It is declared after the holder but is still alive when
    // the holder is released.
    QelRenderer::Texture missing;
    missing.m_desc.SetPath("3D/Textures/NotThere.tga");
    missing.m_desc.SetName("NORMAL");
    written->SetTexture(&missing, true, 5);
    const Bytes image = WriteModifierImage(*written, 0);
    QelRenderer::TextureHolder* read = QelRenderer::NewTextureHolder();
    read->AddRef();
    ASSERT_TRUE(ReadModifierImage(*read, image, Default(), 0));
    ASSERT_NE(read->GetHeldTexture(), nullptr);
    // Only the description goes through the image, not the object's identity.
    EXPECT_NE(read->GetHeldTexture(), &missing);
    EXPECT_STREQ(read->GetHeldTexture()->m_desc.GetPath(), "3D/Textures/NotThere.tga");
    EXPECT_NE(read->GetHeldTexture()->m_buffer->m_state & Bucket::STATE_LOADING, 0u) << "its load started";
    EXPECT_TRUE(read->HasSizeParameter()) << "the flag is read after the description";
    // The holder was written with option 5, which does not come back, while the size flag does.
    EXPECT_EQ(read->GetOption(), 0);
    // Reading counts as one change of a new holder.
    EXPECT_EQ(read->GetChangeCounter(), 1);
    read->Release();
    written->Release();
}

TEST_F(MaterialSerialize, AnAbstractMaterialHoldsOnlyItsDeclarations)
{
    QelRenderer::AbstractMaterial* written = QelRenderer::AbstractMaterial::Create();
    written->AddRef();
    const InputElementDesc declaration[] = {InputElementDesc::Make("WORLD", 20002),
                                            InputElementDesc::Make("TIME", 116)};
    written->AddParameters(declaration, 2);
    const Bytes image = WriteModifierImage(*written, 0);
    // The image is a four-byte count followed by one fixed-size record for each declaration, with
    // no data block.
    EXPECT_EQ(image.size(), 4u + 2 * InputElementDesc::IMAGE_SIZE);
    EXPECT_EQ(image[0], 2);
    QelRenderer::AbstractMaterial* read = QelRenderer::AbstractMaterial::Create();
    read->AddRef();
    // The bucket may be null here, as the image names no texture.
    ASSERT_TRUE(ReadModifierImage(*read, image, nullptr, 0));
    ASSERT_EQ(read->GetDeclarations().size(), 2u);
    EXPECT_TRUE(read->GetDeclarations()[1] == declaration[1]);
    // One byte less cuts into the last record, and the whole read must fail.
    Bytes cut(image.begin(), image.end() - 1);
    EXPECT_FALSE(ReadModifierImage(*read, cut, nullptr, 0));
    read->Release();
    written->Release();
}
}
