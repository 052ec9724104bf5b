// Tests/libs/QelRenderer/Device/RendererDrawTest.cpp
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/DrawItem.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/SortKey.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// A quad's streams on the null device: 4 vertices, 6 indices, and an instance stream of 8 records.
class RendererDraw : public TestSupport::NullRendererTest
{
protected:
    void SetUp() override
    {
        NullRendererTest::SetUp();
        InitRenderer(TestSupport::WindowedSettings(320, 200));
        const InputElementDesc position[] = {InputElementDesc::Make("POSITION", 10115)};
        const InputElementDesc index[] = {InputElementDesc::Make("INDICE", 10111)};
        const InputElementDesc offset[] = {InputElementDesc::Make("TEXCOORD", 116)};
        m_vertices = Ready(BufferReference::USAGE_VERTEX, Layout(position), 4);
        m_indices = Ready(BufferReference::USAGE_INDEX, Layout(index), 6);
        m_instances = Ready(BufferReference::USAGE_VERTEX, Layout(offset), 8);
        BufferReference* streams[2] = {m_vertices, m_indices};
        ASSERT_TRUE(m_geometry.Init(GeometryDesc::IndexedTriangles(streams)));
        ASSERT_EQ(m_renderer->GetDevice()->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        m_renderer->GetDevice()->EndScene();
        NullRendererTest::TearDown();
    }
    static InputLayout* Layout(const InputElementDesc (&element)[1])
    {
        return FindOrCreateLayout(element, 1, InputLayout::UNKNOWN_SIZE);
    }
    BufferReference* Ready(std::uint32_t usage, InputLayout* layout, std::uint32_t count)
    {
        BufferReference* buffer = m_resources->MakeBuffer(usage, layout, layout->GetSize() * count, 0);
        EXPECT_TRUE(m_renderer->CreateDeviceObject(buffer));
        buffer->MarkReady();
        return buffer;
    }
    const DeviceState& State() { return Device().State(); }

    BufferReference* m_vertices = nullptr;
    BufferReference* m_indices = nullptr;
    BufferReference* m_instances = nullptr;
    Geometry m_geometry;
};

TEST_F(RendererDraw, StreamsBindInOrderWithTheirStridesAndTheIndexStream)
{
    ASSERT_TRUE(m_renderer->SetGeometryStreams(m_geometry, nullptr, 0, true, 0));
    EXPECT_NE(State().declaration, nullptr);
    EXPECT_EQ(State().streams[0].stride, 12u);
    EXPECT_EQ(State().streams[0].frequency, 1u);
    EXPECT_NE(State().indices, nullptr);
    DrawGeometry draw;
    draw.Construct(&m_geometry, nullptr, nullptr, 0, 0);
    ASSERT_TRUE(m_renderer->DrawIndexedPrimitives(draw));
    ASSERT_EQ(CallLog().draws.size(), 1u);
    const DrawCall& call = CallLog().draws[0].call;
    EXPECT_EQ(call.kind, DrawKind::IndexedPrimitive);
    EXPECT_EQ(call.type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(call.numVertices, 4u);
    EXPECT_EQ(call.primitiveCount, 2u);
}

TEST_F(RendererDraw, AnInstancedBindingRepeatsTheVerticesAndStepsTheInstanceStream)
{
    ASSERT_TRUE(m_renderer->SetGeometryStreams(m_geometry, m_instances, 3, true, 5));
    EXPECT_EQ(State().streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 5u);
    EXPECT_EQ(State().streams[1].frequency, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    EXPECT_EQ(State().streams[1].stride, 16u);
    EXPECT_EQ(State().streams[1].offset, 48u);
    m_renderer->ResetStreamFrequencies(m_geometry);
    EXPECT_EQ(State().streams[0].frequency, 1u);
    EXPECT_EQ(State().streams[1].frequency, 1u);
}

TEST_F(RendererDraw, AStreamNotReadyOrARangePastTheStreamsDrawsNothing)
{
    DrawGeometry past;
    past.Construct(&m_geometry, nullptr, nullptr, 3, 2);  // indices 3 to 8 of 6
    EXPECT_FALSE(m_renderer->DrawIndexedPrimitives(past));
    DrawGeometry plain;
    plain.Construct(&m_geometry, nullptr, nullptr, 2, 1);  // vertices 2 to 4 of 4
    EXPECT_FALSE(m_renderer->DrawPrimitives(plain));
    DrawGeometry fits;
    fits.Construct(&m_geometry, nullptr, nullptr, 1, 1);
    EXPECT_TRUE(m_renderer->DrawPrimitives(fits));
    EXPECT_EQ(CallLog().draws.size(), 1u);
    m_indices->m_state &= ~BufferReference::STATE_READY;
    EXPECT_FALSE(m_renderer->SetGeometryStreams(m_geometry, nullptr, 0, false, 0));
}

// Effects on the null device and draw lists of one geometry group drawn with them.
class RendererDrawList : public RendererDraw
{
protected:
    void TearDown() override
    {
        m_draws.clear();
        m_bucket.ReleaseAll(m_renderer.get());
        RendererDraw::TearDown();
    }
    EffectCompiler* MakeEffect(const char* name, bool allowInstancing, const char* extraTechniques = "")
    {
        const std::string text = std::string("float4 Offset : INSTANCEOFFSET < bool InstanceData = true; >;\n") +
                                 "bool AllowInstancing = " + (allowInstancing ? "true" : "false") + R"(;
vertexshader VS { uniform vec4 Offset; in vec3 POSITION0; void main() { gl_Position = vec4(POSITION0, 1.0) + Offset; } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { VertexShader = VS; PixelShader = PS; } }
technique Instanced { pass P { VertexShader = VS; PixelShader = PS; } }
)" + extraTechniques;
        CookedEffect cooked{{}, std::string(name) + ".fx", text};
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(WriteCookedEffect(cooked, bytes, error)) << error;
        ID3DXEffect* created = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCreateEffect(m_renderer->GetDevice(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr,
                      nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &created, &errors),
            D3D_OK);
        EffectCompiler* effect = m_bucket.GetEffect(name, nullptr, true);
        EXPECT_TRUE(effect->Setup(m_renderer.get(), created));
        return effect;
    }
    // n items of the quad with the effect, all in one geometry group.
    void MakeItems(EffectCompiler* effect, std::size_t n, std::int32_t start = 0, std::int32_t primitives = 0)
    {
        m_nodes.resize(n);
        m_items.resize(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            m_draws.emplace_back().Construct(&m_geometry, effect, nullptr, start, primitives);
            m_nodes[i].drawGeometry = &m_draws.back();
            m_items[i] = DrawItem{SortKey::Make(effect->GetKey(), 0, 7, 0, std::uint32_t(i)), &m_link, 0, &m_nodes[i]};
        }
    }
    std::size_t Count(DrawKind kind) const
    {
        std::size_t count = 0;
        for (const NullDrawRecord& record : D3D9::GetNullCallLog(m_renderer->GetDevice())->draws)
            count += record.call.kind == kind ? 1 : 0;
        return count;
    }

    Bucket m_bucket{nullptr, "DrawList", 0};
    std::deque<DrawGeometry> m_draws;
    std::vector<Node> m_nodes;
    std::vector<DrawItem> m_items;
    LinkTransform m_link;
};

TEST_F(RendererDrawList, FourItemsAreBatchedAndFiveDrawnAsOneInstancedDraw)
{
    EffectCompiler* effect = MakeEffect("lists", true);
    MakeItems(effect, 4);
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 4u);
    EXPECT_EQ(CallLog().Count("ID3DXEffect::BeginPass"), 1u);
    EXPECT_EQ(effect->InstanceBuffer(), nullptr);

    m_draws.clear();
    MakeItems(effect, 5);
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    ASSERT_EQ(CallLog().draws.size(), 1u);
    const NullDrawRecord& draw = CallLog().draws[0];
    EXPECT_EQ(draw.streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 5u);
    EXPECT_EQ(draw.streams[1].frequency, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    ASSERT_NE(effect->InstanceBuffer(), nullptr);
    EXPECT_EQ(effect->InstanceBuffer()->m_byteSize, 517u * 16u);
    EXPECT_EQ(effect->InstancesWritten(), 5u);
    EXPECT_EQ(State().streams[0].frequency, 1u);  // reset after the list

    // The second list continues after the first's records; one that would pass the capacity starts over.
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    EXPECT_EQ(CallLog().draws[1].streams[1].offset, 5u * 16u);
    effect->InstancesWritten() = 515;
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    EXPECT_EQ(CallLog().draws[2].streams[1].offset, 0u);
    EXPECT_EQ(effect->InstancesWritten(), 5u);
}

TEST_F(RendererDrawList, AnEffectThatRefusesInstancingIsBatchedAndARangePastTheStreamsIsSkipped)
{
    EffectCompiler* effect = MakeEffect("noinstancing", false);
    EXPECT_FALSE(effect->AllowsInstancing());
    MakeItems(effect, 5);
    m_draws[2].Construct(&m_geometry, effect, nullptr, 3, 2);  // indices 3 to 8 of 6
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 4u);
    EXPECT_EQ(effect->InstanceBuffer(), nullptr);
}

TEST_F(RendererDrawList, DrawItemDrawsOneGeometryWithItsEffect)
{
    EffectCompiler* effect = MakeEffect("single", true);
    MakeItems(effect, 1);
    CallLog().Clear();
    EXPECT_TRUE(m_renderer->DrawItem(m_draws[0]));
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 1u);
    EXPECT_EQ(effect->GetCurrentTechnique(), 0);
}

TEST_F(RendererDrawList, TheImmediateWorkItemDrawsItsCopyAtOnce)
{
    EffectCompiler* effect = MakeEffect("immediate", true);
    MakeItems(effect, 1, 0, 1);
    CallLog().Clear();
    {
        RenderImmediateWorker worker(m_draws[0]);
        EXPECT_EQ(worker.GetLane(), 1);
        EXPECT_TRUE(worker.DoWork(m_renderer.get()));
    }
    ASSERT_EQ(Count(DrawKind::IndexedPrimitive), 1u);
    EXPECT_EQ(CallLog().draws[0].call.primitiveCount, 1u);
    EXPECT_EQ(m_renderer->GetCurrentProperty(), nullptr);
    EXPECT_EQ(m_draws[0].GetProperty().BlockMap(), nullptr);  // the source's tree is left alone
}

TEST_F(RendererDrawList, SkinnedGroupsFallBackToDefaultInBatchesAndDrawInstancedSkin)
{
    const InputElementDesc weights[] = {InputElementDesc::Make("BLENDWEIGHT", 116)};
    BufferReference* skin = Ready(BufferReference::USAGE_VERTEX, Layout(weights), 4);
    BufferReference* streams[3] = {m_vertices, skin, m_indices};
    Geometry skinned;
    ASSERT_TRUE(skinned.Init(GeometryDesc{2, 3, streams}));
    ASSERT_TRUE(skinned.IsSkinned());

    EffectCompiler* plain = MakeEffect("noskin", true);
    MakeItems(plain, 2);
    for (DrawGeometry& draw : m_draws)
        draw.Construct(&skinned, plain, nullptr, 0, 0);
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 2u);
    EXPECT_EQ(plain->GetCurrentTechnique(), EffectCompiler::KIND_DEFAULT);

    EffectCompiler* instancedSkin =
        MakeEffect("instancedskin", true, "technique InstancedSkin { pass P { VertexShader = VS; PixelShader = PS; } }\n");
    m_draws.clear();
    MakeItems(instancedSkin, 5);
    for (DrawGeometry& draw : m_draws)
        draw.Construct(&skinned, instancedSkin, nullptr, 0, 0);
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    ASSERT_EQ(CallLog().draws.size(), 1u);
    EXPECT_EQ(CallLog().draws[0].streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 5u);
    EXPECT_EQ(instancedSkin->GetCurrentTechnique(), EffectCompiler::KIND_INSTANCED_SKIN);
    m_draws.clear();
}
}
