// Tests/libs/QelRenderer/TextureTest.cpp
#include <gtest/gtest.h>

#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"

namespace
{
TEST(TextureDesc, NameCarriesItsHashAndTheOptionDefaultsToOne)
{
    // The option is 1 before any setter runs, and 0 is kept as a value of its own, not turned back
    // into the default.
    QelRenderer::TextureDesc desc;
    EXPECT_EQ(desc.GetOption(), 1);
    desc.SetPath("3D/Textures/Blob.tga -mips");
    desc.SetName("DIFFUSE");
    EXPECT_STREQ(desc.GetPath(), "3D/Textures/Blob.tga -mips");
    EXPECT_EQ(desc.GetNameHash(), QelRenderer::NameHash("DIFFUSE"));
    EXPECT_NE(desc.GetNameHash(), 0u);
    // A null name is accepted and brings the hash back to 0, so the check above needs a real name
    // to hash to something else.
    desc.SetName(nullptr);
    EXPECT_EQ(desc.GetNameHash(), 0u);
    desc.SetOption(0);
    EXPECT_EQ(desc.GetOption(), 0);
}

TEST(Texture, ReadinessAndSizeComeFromTheBuffer)
{
    QelRenderer::Texture texture;
    EXPECT_EQ(texture.m_desc.GetOption(), 1);
    EXPECT_FALSE(texture.IsReady());
    EXPECT_EQ(texture.GetWidth(), 0u);
    EXPECT_EQ(texture.GetHeight(), 0u);

    QelRenderer::BufferReference buffer(QelRenderer::BufferReference::USAGE_TEXTURE, nullptr, 0);
    buffer.m_width = 256;
    buffer.m_height = 64;
    // Size and readiness are separate: the texture passes on the buffer's 256 by 64 while IsReady
    // still answers false, until MarkReady is called.
    texture.m_buffer = &buffer;
    EXPECT_FALSE(texture.IsReady());
    EXPECT_EQ(texture.GetWidth(), 256u);
    EXPECT_EQ(texture.GetHeight(), 64u);
    buffer.MarkReady();
    EXPECT_TRUE(texture.IsReady());
}
}
