// Tests/libs/QelRenderer/Device/RendererDrawTest.cpp
#include <gtest/gtest.h>

#include <vector>

#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/Geometry.h"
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
}
