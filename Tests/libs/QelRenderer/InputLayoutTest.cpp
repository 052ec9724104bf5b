// Tests/libs/QelRenderer/InputLayoutTest.cpp
#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/D3D9/D3D9Types.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferSerialization.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "libs/QelRenderer/Io/ByteStream.h"

#include <vector>

namespace
{
using QelRenderer::InputElementDesc;
using QelRenderer::InputLayout;

// The first character goes into the lowest byte, so 'D','X','T','1' gives 0x31545844. The cast
// matches the signed type of the format fields.
constexpr std::int32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<std::int32_t>(D3D9::MakeFourCC(a, b, c, d));
}

TEST(InputLayoutFormats, BitsPerElementAndComponentBitsOfEachCode)
{
    struct Case
    {
        std::int32_t format;
        std::uint32_t bits;
        std::uint32_t componentBits;
    };
    // Each row holds a code, its bits per element and its bits per component. Block-compressed
    // codes give bits per texel and a component width of 0, and codes without a size, such as DXL6
    // or 81, give 0 for both. Codes above 10000 are not plain aliases of the lower ones: 115 has
    // 64 bits but 10115 has 96, and 21 has 8-bit components but 10021 has 32-bit ones.
    const Case cases[] = {
        {FourCC('D', 'X', 'T', '1'), 4, 0}, {FourCC('D', 'X', 'L', '1'), 4, 0}, {FourCC('D', 'X', 'T', '3'), 8, 0},
        {FourCC('D', 'X', 'L', '5'), 8, 0}, {FourCC('D', 'X', 'L', '6'), 0, 0}, {FourCC('U', 'Y', 'V', 'Y'), 16, 0},
        {111, 16, 16}, {10111, 16, 16}, {21, 32, 8}, {22, 32, 8}, {32, 32, 8}, {34, 32, 16}, {75, 32, 32},
        {112, 32, 16}, {114, 32, 32}, {10021, 32, 32}, {10032, 32, 8}, {36, 64, 16}, {113, 64, 16},
        {115, 64, 32}, {10115, 96, 32}, {116, 128, 32}, {20000, 256, 32}, {20001, 384, 32}, {20002, 512, 32},
        {0, 0, 0}, {81, 0, 0}, {101, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QelRenderer::GetFormatBitsPerElement(c.format), c.bits) << c.format;
        EXPECT_EQ(QelRenderer::GetFormatComponentBits(c.format), c.componentBits) << c.format;
    }
}

TEST(InputLayout, SizesOffsetsAndIdOfAVertexLayout)
{
    const InputElementDesc elements[] = {InputElementDesc::Make("POSITION", 10115), InputElementDesc::Make("NORMAL", 10115),
                                         InputElementDesc::Make("TEXCOORD", 115, 2)};
    // 96 + 96 + 2 x 64 bits make 320 bits, or 40 bytes. Elements are packed in order, so they
    // start at bytes 0, 12 and 24.
    InputLayout layout(elements, 3);
    EXPECT_EQ(layout.GetSizeBits(), 320u);
    EXPECT_EQ(layout.GetSize(), 40u);
    // The id is pinned to a literal, so a change to the hash or to the record bytes fails here
    // even if ids still agree with each other.
    EXPECT_EQ(static_cast<std::uint32_t>(layout.GetId()), 0x2B3D3505u);

    // Starts at a value that no lookup here yields, which proves the first call writes it. With
    // false as last argument the size covers the whole array, 2 x 8 = 16 bytes; with true it
    // covers one item, 8 bytes.
    std::uint32_t size = 99;
    EXPECT_EQ(layout.GetOffset("TEXCOORD", &size, false), 24u);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(layout.GetOffset("TEXCOORD", &size, true), 24u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(layout.GetOffset("NORMAL", &size, false), 12u);
    EXPECT_EQ(size, 12u);
    // A miss shows as a size of 0, and the returned offset is not checked. Names must match in
    // full and in case.
    layout.GetOffset("TEXCOORDS", &size, false);
    EXPECT_EQ(size, 0u);
    layout.GetOffset("texcoord", &size, false);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(layout.GetOffsetOfIndex(2, &size, true), 24u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(layout.GetOffsetOfIndex(1, &size, false), 12u);
    EXPECT_EQ(size, 12u);
    layout.GetOffsetOfIndex(3, &size, false);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(layout.GetNameHash(0), QelRenderer::NameHash("POSITION"));
    EXPECT_EQ(layout.GetNameHash(2), QelRenderer::NameHash("TEXCOORD"));
}

TEST(InputLayout, TheIdCoversEveryByteOfEachRecord)
{
    const InputElementDesc base[] = {InputElementDesc::Make("POSITION", 10115), InputElementDesc::Make("COLOR", 21)};
    const std::int32_t id = QelRenderer::ComputeLayoutId(base, 2);
    InputElementDesc changed[] = {base[0], base[1]};
    changed[1].word = 1;
    EXPECT_NE(QelRenderer::ComputeLayoutId(changed, 2), id);
    // Restores the record so that the next difference in id can come from the name byte alone.
    changed[1] = base[1];
    changed[1].name[31] = 'x';  // beyond the terminator, still part of the record
    EXPECT_NE(QelRenderer::ComputeLayoutId(changed, 2), id);
    EXPECT_NE(QelRenderer::ComputeLayoutId(base, 1), id);
    EXPECT_EQ(InputLayout(base, 2).GetId(), id);
}

TEST(InputLayout, ALayoutWithoutElementsOrWithSizelessFormatsHasSizeZero)
{
    // A null array is accepted together with a count of 0.
    InputLayout empty(nullptr, 0);
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetId(), 0);
    const InputElementDesc sizeless[] = {InputElementDesc::Make("DEPTH", 81, 4)};
    InputLayout unknown(sizeless, 1);
    EXPECT_EQ(unknown.GetSize(), 0u);
}

// Array counts whose record size in bits wraps a 32-bit sum back to a few items, or reaches it exactly.
TEST(InputLayout, ARecordTooLargeFor32BitsHasSizeZeroAndItsDataIsNotWalked)
{
    // The first row needs 128 x 0x02000001 = 2^32 + 128 bits, which a 32-bit sum would take for a
    // 16-byte record. The third adds 2^31 twice and the fourth adds 32 to 0xFFFFFFE0, so both
    // reach 2^32 exactly.
    const struct
    {
        const char* what;
        std::vector<InputElementDesc> elements;
    } cases[] = {
        {"float4 x 0x02000001", {InputElementDesc::Make("COLOR", 116, 0x02000001)}},
        {"float4x4 x 0x00800001", {InputElementDesc::Make("WORLD", QelRenderer::FORMAT_FLOAT4X4, 0x00800001)}},
        {"two halves of 2^32 bits", {InputElementDesc::Make("A", 116, 0x01000000), InputElementDesc::Make("B", 116, 0x01000000)}},
        {"2^32 - 32 bits and one more item", {InputElementDesc::Make("A", 114, 0x07FFFFFF), InputElementDesc::Make("B", 114)}},
    };
    for (const auto& c : cases)
    {
        InputLayout layout(c.elements.data(), static_cast<std::uint32_t>(c.elements.size()));
        EXPECT_EQ(layout.GetSizeBits(), 0u) << c.what;

        // Sixteen byte-swapped bytes for one record of the wrapped size: refused, nothing past them written.
        QelRenderer::BufferReference buffer(QelRenderer::BufferReference::USAGE_VERTEX, &layout, 16);
        std::vector<std::uint8_t> payload(16);
        QelRenderer::BufferUpdate update;
        update.size = 16;
        update.data = payload.data();
        update.buffer = &buffer;
        QelRendererTest::ByteStream stream(std::vector<std::uint8_t>(16, 0xAB));
        QelRenderer::SerializerContext context(&stream, nullptr, 1);
        {
            QelRenderer::Serializer handle(context);
            QelRenderer::SerializeBufferData(handle, update);
        }
        EXPECT_TRUE(context.HasFailed()) << c.what;
    }
    // Just below the limit the size stands.
    const InputElementDesc largest = InputElementDesc::Make("A", 114, 0x07FFFFFF);
    EXPECT_EQ(InputLayout(&largest, 1).GetSizeBits(), 0xFFFFFFE0u);
}

TEST(InputLayout, LongNamesAreCutToThirtyOneCharacters)
{
    // The name has 36 characters. Index 30 holds the last one kept, '4', and index 31 the
    // terminator.
    const InputElementDesc element = InputElementDesc::Make("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 21);
    EXPECT_EQ(element.name[30], '4');
    EXPECT_EQ(element.name[31], '\0');
    const auto image = element.Image();
    // In the byte image the format starts at 36, after the 32 name bytes and four more.
    EXPECT_EQ(image[36], 21);
    EXPECT_EQ(image[32], 0);
}
}
