// Tests/libs/QelRenderer/Device/RendererDeclarationTest.cpp
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// Checks how the renderer turns the input layouts of a set of streams, plus an optional instance
// layout, into a Direct3D 9 vertex declaration. The fixture starts a renderer on the null device,
// registers layouts and wraps them in buffers; each test passes these to GetVertexDeclaration. The
// result is flattened into Emitted records, which compare field by field against a table written
// by hand. Where caching or refusal matters, the device's call log shows whether a declaration was
// really created.
struct Emitted
{
    WORD stream;
    WORD offset;
    BYTE type;
    BYTE usage;
    BYTE usageIndex;
    bool operator==(const Emitted&) const = default;
};

// Copies the fields the tests compare and leaves out the element's Method. The expected tables
// carry no end marker, as Elements() yields only the real elements.
std::vector<Emitted> ElementsOf(IDirect3DVertexDeclaration9* declaration)
{
    std::vector<Emitted> out;
    for (const D3DVERTEXELEMENT9& e : declaration->Elements())
        out.push_back({e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex});
    return out;
}

class RendererDeclarations : public TestSupport::NullRendererTest
{
protected:
    void SetUp() override
    {
        NullRendererTest::SetUp();
        InitRenderer(TestSupport::WindowedSettings(320, 200));
    }

    // The registry hands back the same layout for an equal element list, which is what lets
    // separate buffers share a declaration.
    InputLayout* Layout(const std::vector<InputElementDesc>& elements)
    {
        return FindOrCreateLayout(elements.data(), static_cast<std::uint32_t>(elements.size()),
                                  InputLayout::UNKNOWN_SIZE);
    }
    // The 64 bytes are never filled: a declaration depends on the layouts of the buffers, not on
    // their contents or size.
    BufferReference* Stream(InputLayout* layout, std::uint32_t usage = BufferReference::USAGE_VERTEX)
    {
        return m_resources->MakeBuffer(usage, layout, 64, 0);
    }
};

TEST_F(RendererDeclarations, UsagesComeFromTheNamesAndIndicesRunPerUsage)
{
    // Offsets add up the sizes of the elements before: three FLOAT3 of 12 bytes put the first
    // TEXCOORD at 36, and its 8 bytes put the next at 44.
    InputLayout* vertex = Layout({InputElementDesc::Make("POSITION", FORMAT_FLOAT3),
                                  InputElementDesc::Make("BINORMAL", FORMAT_FLOAT3),
                                  InputElementDesc::Make("NORMAL", FORMAT_FLOAT3),
                                  InputElementDesc::Make("TEXCOORD", 115), InputElementDesc::Make("TEXCOORD1", 115)});
    InputLayout* second = Layout({InputElementDesc::Make("POSITIONT", 116), InputElementDesc::Make("COLOR", 32),
                                  InputElementDesc::Make("BLENDWEIGHT", 114), InputElementDesc::Make("TANGENT", 113),
                                  InputElementDesc::Make("BLENDINDICES", 21), InputElementDesc::Make("UV", 112)});
    InputLayout* indices = Layout({InputElementDesc::Make("INDICE", FORMAT_LUMINANCE16, 1)});
    // The index buffer sits between the two vertex buffers on purpose: if it used up a number, the
    // last stream would come out as 2 instead of 1.
    BufferReference* streams[] = {Stream(vertex), Stream(indices, BufferReference::USAGE_INDEX), Stream(second)};
    IDirect3DVertexDeclaration9* declaration = m_renderer->GetVertexDeclaration(streams, nullptr);
    ASSERT_NE(declaration, nullptr);
    // The index stream takes no stream number.
    const std::vector<Emitted> expected = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
        {0, 36, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 44, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1},
        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0},
        {1, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
        {1, 20, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {1, 24, D3DDECLTYPE_FLOAT16_4, D3DDECLUSAGE_TANGENT, 0},
        {1, 32, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0},
        {1, 36, D3DDECLTYPE_FLOAT16_2, D3DDECLUSAGE_TEXCOORD, 2},  // any other name is a texture coordinate
    };
    EXPECT_EQ(ElementsOf(declaration), expected);
}

TEST_F(RendererDeclarations, InstanceRowsStartAtIndexThreeAndMatrixArraysEmitEveryRow)
{
    InputLayout* vertex =
        Layout({InputElementDesc::Make("POSITION", FORMAT_FLOAT3), InputElementDesc::Make("TEXCOORD", 115)});
    // One 4x4 matrix becomes four FLOAT4 rows 16 bytes apart, in the stream after the vertex
    // streams. Its indices are 3 to 6 although the vertex layout used only 0; the instanced
    // shaders in RendererDrawGlTest.cpp read their instance data from TEXCOORD3 on.
    InputLayout* instance = Layout({InputElementDesc::Make("INSTANCE", FORMAT_FLOAT4X4)});
    BufferReference* streams[] = {Stream(vertex)};
    IDirect3DVertexDeclaration9* declaration = m_renderer->GetVertexDeclaration(streams, instance);
    ASSERT_NE(declaration, nullptr);
    const std::vector<Emitted> expected = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0}, {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 3}, {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 4},
        {1, 32, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 5}, {1, 48, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, 6},
    };
    EXPECT_EQ(ElementsOf(declaration), expected);

    // Two matrices of four rows give eight elements. In an ordinary stream the indices start at 0,
    // not 3, so row i has index i and offset 16 * i, up to 112.
    InputLayout* bones = Layout({InputElementDesc::Make("BONES", FORMAT_FLOAT4X4, 2)});
    BufferReference* boneStreams[] = {Stream(bones)};
    IDirect3DVertexDeclaration9* matrices = m_renderer->GetVertexDeclaration(boneStreams, nullptr);
    ASSERT_NE(matrices, nullptr);
    const std::vector<Emitted> rows = ElementsOf(matrices);
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i], (Emitted{0, WORD(16 * i), D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TEXCOORD, BYTE(i)}));
    }
}

TEST_F(RendererDeclarations, MoreThanTwentyThreeElementsOrAFormatWithoutTypeGiveNone)
{
    std::vector<InputElementDesc> elements;
    // Exactly 23 elements is the most that still gives a declaration; the one added below tips it
    // over.
    for (int i = 0; i < 23; ++i)
        elements.push_back(InputElementDesc::Make(("TEXCOORD" + std::to_string(i)).c_str(), 114));
    BufferReference* fits[] = {Stream(Layout(elements))};
    EXPECT_NE(m_renderer->GetVertexDeclaration(fits, nullptr), nullptr);

    elements.push_back(InputElementDesc::Make("TEXCOORD23", 114));
    InputLayout* tooMany = Layout(elements);
    BufferReference* refused[] = {Stream(tooMany)};
    // Taken before the refused calls, so the comparison below proves that neither of them reached
    // the device.
    const unsigned made = CallLog().Count("CreateVertexDeclaration");
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_renderer->GetVertexDeclaration(refused, nullptr), nullptr);
    // Asked twice to show that the repeat is refused as well, but without a second message.
    EXPECT_EQ(m_renderer->GetVertexDeclaration(refused, nullptr), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    char id[16];
    std::snprintf(id, sizeof(id), "%08x", static_cast<unsigned>(tooMany->GetId()));
    EXPECT_NE(log.find(std::string("layout ") + id + " would pass 23 elements"), std::string::npos) << log;
    // The first and last match coincide only if the text occurs once; the check above has already
    // looked for its presence.
    EXPECT_EQ(log.find("would pass"), log.rfind("would pass"));  // logged once
    EXPECT_EQ(CallLog().Count("CreateVertexDeclaration"), made);

    // A matrix array counts every row: 6 four-row matrices are 24 elements.
    BufferReference* matrices[] = {Stream(Layout({InputElementDesc::Make("M", FORMAT_FLOAT4X4, 6)}))};
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_renderer->GetVertexDeclaration(matrices, nullptr), nullptr);
    // A single element is far below the limit, so the refusal here comes from the format, which
    // has no declaration type.
    BufferReference* depth[] = {Stream(Layout({InputElementDesc::Make("POSITION", 75)}))};
    EXPECT_EQ(m_renderer->GetVertexDeclaration(depth, nullptr), nullptr);
    // The text is dropped, but the call is needed to end the capture: GoogleTest allows one stderr
    // capture at a time.
    testing::internal::GetCapturedStderr();
}

TEST_F(RendererDeclarations, EachCombinationOfStreamLayoutsIsBuiltOnce)
{
    InputLayout* a = Layout({InputElementDesc::Make("POSITION", FORMAT_FLOAT3)});
    InputLayout* b = Layout({InputElementDesc::Make("NORMAL", FORMAT_FLOAT3)});
    InputLayout* c = Layout({InputElementDesc::Make("TEXCOORD", 115)});
    BufferReference* ab[] = {Stream(a), Stream(b)};
    BufferReference* abAgain[] = {Stream(a), Stream(b)};  // other buffers of the same layouts
    BufferReference* abc[] = {Stream(a), Stream(b), Stream(c)};
    // Creations are counted from here, so the total does not depend on what starting the renderer
    // created.
    const unsigned before = CallLog().Count("CreateVertexDeclaration");
    IDirect3DVertexDeclaration9* first = m_renderer->GetVertexDeclaration(ab, nullptr);
    EXPECT_EQ(m_renderer->GetVertexDeclaration(abAgain, nullptr), first);
    // Both calls line up the layouts a, b, c in the same order, so the cache must also tell
    // whether the last one is an instance layout.
    IDirect3DVertexDeclaration9* withInstances = m_renderer->GetVertexDeclaration(ab, c);
    IDirect3DVertexDeclaration9* threeStreams = m_renderer->GetVertexDeclaration(abc, nullptr);
    EXPECT_NE(withInstances, first);
    EXPECT_NE(threeStreams, withInstances);  // a third stream is not an instance stream
    // Asked again after other combinations were built, so remembering only the latest declaration
    // would not pass.
    EXPECT_EQ(m_renderer->GetVertexDeclaration(abc, nullptr), threeStreams);
    EXPECT_EQ(m_renderer->GetVertexDeclaration(ab, c), withInstances);
    // Six requests cover three combinations: a and b, a and b with c as instances, and a, b and c
    // as streams.
    EXPECT_EQ(CallLog().Count("CreateVertexDeclaration"), before + 3);
    // The last element is the TEXCOORD of c in both: index 3 as instance data, index 0 as a plain
    // stream.
    EXPECT_EQ(ElementsOf(withInstances).back().usageIndex, 3);
    EXPECT_EQ(ElementsOf(threeStreams).back().usageIndex, 0);
}
}
