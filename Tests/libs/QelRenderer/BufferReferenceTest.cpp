// Tests/libs/QelRenderer/BufferReferenceTest.cpp
#include <gtest/gtest.h>

#include <cstdint>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"

namespace
{
using QelRenderer::BufferReference;
using QelRenderer::InputElementDesc;
using QelRenderer::InputLayout;

TEST(BufferReference, StrideAndCountFollowTheLayout)
{
    // Position and normal fill the first 24 bytes. The two texture coordinates take 8 bytes each,
    // giving a stride of 24 + 16 = 40.
    const InputElementDesc vertex[] = {InputElementDesc::Make("POSITION", 10115), InputElementDesc::Make("NORMAL", 10115),
                                       InputElementDesc::Make("TEXCOORD", 115, 2)};
    const InputElementDesc sizeless[] = {InputElementDesc::Make("DEPTH", 81)};
    InputLayout vertexLayout(vertex, 3);
    InputLayout emptyLayout(nullptr, 0);
    InputLayout sizelessLayout(sizeless, 1);
    struct Case
    {
        InputLayout* layout;
        std::uint32_t byteSize;
        std::uint32_t stride;
        std::uint32_t count;
    };
    // The count rounds down: 100 / 40 gives 2 and the remaining 20 bytes are ignored. A missing,
    // empty or sizeless layout has stride 0, and the count must then be 0 instead of a division by
    // zero.
    for (const Case& c : {Case{&vertexLayout, 100, 40, 2}, Case{&vertexLayout, 40, 40, 1}, Case{nullptr, 100, 0, 0},
                          Case{&emptyLayout, 100, 0, 0}, Case{&sizelessLayout, 100, 0, 0}})
    {
        const BufferReference buffer(1, c.layout, c.byteSize);
        EXPECT_EQ(buffer.GetStride(), c.stride);
        EXPECT_EQ(buffer.GetCount(), c.count);
    }
    // Starts at a value neither lookup should return, so a call that leaves it unwritten is
    // noticed.
    std::uint32_t size = 7;
    EXPECT_EQ(BufferReference(1, &vertexLayout, 40).GetElementOffset("TEXCOORD", &size, true), 24u);
    // The size is that of one array element, not the 16 bytes of both.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(BufferReference(1, nullptr, 40).GetElementOffset("TEXCOORD", &size, false), 0u);
    // Without a layout the size is still written, as 0.
    EXPECT_EQ(size, 0u);
}

TEST(BufferReference, StateBits)
{
    BufferReference buffer(2, nullptr, 16);
    EXPECT_EQ(buffer.m_state, 0x8u);
    // The state is now 0x1c. MarkReady must drop 0x8 and 0x10, set 0x1 and leave 0x4 alone, giving
    // 0x5.
    buffer.m_state |= 0x10 | 0x4;
    buffer.MarkReady();
    EXPECT_EQ(buffer.m_state, 0x5u);
    buffer.SetStatusBit();
    // The status bit is 0x800, and toggling it keeps the other bits.
    EXPECT_EQ(buffer.m_state, 0x805u);
    buffer.ClearStatusBit();
    EXPECT_EQ(buffer.m_state, 0x5u);
}

// The destroyer lambda captures nothing, so it reports the record through this global.
BufferReference* g_destroyed = nullptr;

TEST(BufferReference, PooledRecordsAreAlignedAndTheLastReleaseDestroysThem)
{
    // Later counts are compared with this baseline, so records already in use do not matter.
    const std::int32_t before = QelRenderer::BufferReferencesInUse();
    BufferReference* buffer = QelRenderer::AllocBufferReference(1, nullptr, 64);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 16, 0u);
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), before + 1);

    buffer->Release();  // no reference yet: nothing happens
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), before + 1);
    buffer->AddRef();
    buffer->AddRef();
    buffer->Release();
    EXPECT_EQ(buffer->GetReferences(), 1);
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), before + 1);
    buffer->Release();
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), before);

    // An installed destroyer takes over the last release.
    BufferReference::SetDestroyer([](BufferReference* gone) {
        g_destroyed = gone;
        // An installed destroyer has to free the record itself, or the in-use count would stay one
        // too high.
        QelRenderer::FreeBufferReference(gone);
    });
    BufferReference* second = QelRenderer::AllocBufferReference(8, nullptr, 4);
    ASSERT_NE(second, nullptr);
    second->AddRef();
    second->Release();
    // The destroyer is shared by all buffer references, so it is reset before other tests run.
    BufferReference::SetDestroyer(nullptr);
    // Only the address is compared, as the record has already been freed.
    EXPECT_EQ(g_destroyed, second);
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), before);
    // Freeing null must be accepted.
    QelRenderer::FreeBufferReference(nullptr);
}
}
