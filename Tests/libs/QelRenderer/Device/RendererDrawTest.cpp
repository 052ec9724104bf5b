// Tests/libs/QelRenderer/Device/RendererDrawTest.cpp
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/DrawItem.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/SortKey.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Scene/UserInstanced.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// A quad's streams on the null device: 4 vertices, 6 indices, and an instance stream of 8 records.
class RendererDraw : public TestSupport::NullRendererTest
{
protected:
    // Order matters: the renderer must be initialised before Ready can create device objects, and
    // the geometry is built from the finished buffers. The scene is opened last and stays open
    // through the test body; TearDown closes it.
    void SetUp() override
    {
        NullRendererTest::SetUp();
        InitRenderer(TestSupport::WindowedSettings(320, 200));
        const InputElementDesc position[] = {InputElementDesc::Make("POSITION", 10115)};
        const InputElementDesc index[] = {InputElementDesc::Make("INDICE", 10111)};
        const InputElementDesc offset[] = {InputElementDesc::Make("TEXCOORD", 116)};
        // Ready multiplies the layout's size by the count, so the 12-byte positions take 4 * 12 =
        // 48 bytes and the 16-byte instance records 8 * 16 = 128.
        m_vertices = Ready(BufferReference::USAGE_VERTEX, Layout(position), 4);
        m_indices = Ready(BufferReference::USAGE_INDEX, Layout(index), 6);
        m_instances = Ready(BufferReference::USAGE_VERTEX, Layout(offset), 8);
        // The index stream goes last in the array, after the vertex streams; the longer stream
        // lists in later tests keep the same order.
        BufferReference* streams[2] = {m_vertices, m_indices};
        ASSERT_TRUE(m_geometry.Init(GeometryDesc::IndexedTriangles(streams)));
        ASSERT_EQ(m_renderer->GetDevice()->BeginScene(), D3D_OK);
    }
    void TearDown() override
    {
        // Ends the scene begun in SetUp first, while the renderer still has its device; the base
        // fixture is torn down after it.
        m_renderer->GetDevice()->EndScene();
        NullRendererTest::TearDown();
    }
    // Takes a reference to an array of exactly one element, so a longer element list does not
    // compile here. Callers read the stride back from the layout instead of passing it.
    static InputLayout* Layout(const InputElementDesc (&element)[1])
    {
        return FindOrCreateLayout(element, 1, InputLayout::UNKNOWN_SIZE);
    }
    // Creates the buffer on the device and then marks it ready, since streams are bound only from
    // ready buffers. A failed creation is recorded by EXPECT but does not stop the helper, so the
    // buffer is still returned.
    BufferReference* Ready(std::uint32_t usage, InputLayout* layout, std::uint32_t count)
    {
        BufferReference* buffer = m_resources->MakeBuffer(usage, layout, layout->GetSize() * count, 0);
        EXPECT_TRUE(m_renderer->CreateDeviceObject(buffer));
        buffer->MarkReady();
        return buffer;
    }
    // Returns a reference to the null device's current state, so each call sees what the latest
    // renderer call left bound.
    const DeviceState& State() { return Device().State(); }

    BufferReference* m_vertices = nullptr;
    BufferReference* m_indices = nullptr;
    BufferReference* m_instances = nullptr;
    // The draw geometries hold a pointer to this object, so one quad serves many items at the same
    // time.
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
    // Start 0 with a primitive count of 0 draws the whole geometry: 6 indices / 3 per triangle
    // gives the 2 primitives expected below.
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
    // The instance stream starts at record 3, which at 16 bytes a record is the byte offset 48
    // checked below. The last argument, 5, is the instance count and ends up in the frequency of
    // stream 0.
    ASSERT_TRUE(m_renderer->SetGeometryStreams(m_geometry, m_instances, 3, true, 5));
    EXPECT_EQ(State().streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 5u);
    EXPECT_EQ(State().streams[1].frequency, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    EXPECT_EQ(State().streams[1].stride, 16u);
    EXPECT_EQ(State().streams[1].offset, 48u);
    // Stream frequencies stay set on the device until changed, so without this reset a later plain
    // draw would still be treated as instanced.
    m_renderer->ResetStreamFrequencies(m_geometry);
    EXPECT_EQ(State().streams[0].frequency, 1u);
    EXPECT_EQ(State().streams[1].frequency, 1u);
}

TEST_F(RendererDraw, AStreamNotReadyOrARangePastTheStreamsDrawsNothing)
{
    DrawGeometry past;
    // The start counts indices while the count is in triangles: 3 + 2 * 3 = 9 indices are needed
    // and the quad has 6.
    past.Construct(&m_geometry, nullptr, nullptr, 3, 2);  // indices 3 to 8 of 6
    EXPECT_FALSE(m_renderer->DrawIndexedPrimitives(past));
    DrawGeometry plain;
    // Without indices the same arithmetic runs on vertices: 2 + 1 * 3 = 5 is one more than the 4
    // in the stream.
    plain.Construct(&m_geometry, nullptr, nullptr, 2, 1);  // vertices 2 to 4 of 4
    EXPECT_FALSE(m_renderer->DrawPrimitives(plain));
    DrawGeometry fits;
    // The boundary case: 1 + 3 = 4 uses the stream up to its last vertex and must still be
    // accepted.
    fits.Construct(&m_geometry, nullptr, nullptr, 1, 1);
    EXPECT_TRUE(m_renderer->DrawPrimitives(fits));
    // One record for three calls shows that the refused draws never reached the device.
    EXPECT_EQ(CallLog().draws.size(), 1u);
    // Clears just the ready bit of the index buffer. The vertex stream is still ready, yet the
    // binding as a whole must fail.
    m_indices->m_state &= ~BufferReference::STATE_READY;
    EXPECT_FALSE(m_renderer->SetGeometryStreams(m_geometry, nullptr, 0, false, 0));
}

// Effects on the null device and draw lists of one geometry group drawn with them.
class RendererDrawList : public RendererDraw
{
protected:
    // Runs from the dependents down: parameter blocks and buffers of each draw first, then the
    // draws, then the bucket that handed out the effects and buffers, and last the renderer
    // fixture.
    void TearDown() override
    {
        for (DrawGeometry& draw : m_draws)
        {
            Renderer::DeleteParameterBlocks(draw.GetProperty().BlockMap());
            draw.GetProperty().ReleaseBuffers(m_bucket);
        }
        m_draws.clear();
        m_bucket.ReleaseAll(m_renderer.get());
        RendererDraw::TearDown();
    }
    // Writes an effect source, cooks it in memory, creates a D3DX effect from the bytes and gives
    // that to an effect object taken from the bucket. The flags decide what the source says about
    // instancing; extraTechniques is appended as it is, so it can also carry global variables, as
    // the step shader test does.
    EffectCompiler* MakeEffect(const char* name, bool allowInstancing, const char* extraTechniques = "",
                               bool instancedTechnique = true)
    {
        const std::string text = std::string("float4 Offset : INSTANCEOFFSET < bool InstanceData = true; >;\n") +
                                 "float4 Tint : TINT;\n" +
                                 "bool AllowInstancing = " + (allowInstancing ? "true" : "false") + R"(;
vertexshader VS { uniform vec4 Offset; uniform vec4 Tint; in vec3 POSITION0;
  void main() { gl_Position = vec4(POSITION0, 1.0) + Offset + Tint; } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { VertexShader = VS; PixelShader = PS; } }
)" + (instancedTechnique ? "technique Instanced { pass P { VertexShader = VS; PixelShader = PS; } }\n" : "") +
                                 extraTechniques;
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
        // Setup is what makes the effect usable for drawing. The step shader test takes an effect
        // from the bucket without this call to get one that is not ready.
        EXPECT_TRUE(effect->Setup(m_renderer.get(), created));
        return effect;
    }
    // n items of the quad with the effect, all in one geometry group.
    void MakeItems(EffectCompiler* effect, std::size_t n, std::int32_t start = 0, std::int32_t primitives = 0)
    {
        // Items point at nodes, so both lists are emptied together. The draws are kept and new
        // ones are appended, so a test that indexes or loops over m_draws clears it first.
        m_nodes.clear();
        m_items.clear();
        for (std::size_t i = 0; i < n; ++i)
        {
            m_draws.emplace_back().Construct(&m_geometry, effect, nullptr, start, primitives);
            AddItem(m_draws.back(), *effect);
        }
    }
    // One more item of the draw geometry, in the geometry group g of the effect's group.
    void AddItem(DrawGeometry& draw, const EffectCompiler& effect, std::uint32_t g = 7)
    {
        // The item keeps the address of this node, which stays valid while more are added because
        // a deque does not move its elements on emplace_back.
        m_nodes.emplace_back().drawGeometry = &draw;
        // The last part of the key is the size before the push, so items are numbered 0, 1, 2 in
        // the order they are added. The effect's key and g separate the groups.
        m_items.push_back(DrawItem{SortKey::Make(effect.GetKey(), 0, g, 0, std::uint32_t(m_items.size())), &m_link,
                                   0, &m_nodes.back()});
    }
    // A draw geometry of the quad with the effect (the fixture owns it).
    DrawGeometry& NewDraw(EffectCompiler* effect, Geometry* geometry = nullptr)
    {
        // A null geometry stands for the fixture's quad. Construct gets 0 and 0, so the whole
        // geometry is drawn.
        m_draws.emplace_back().Construct(geometry != nullptr ? geometry : &m_geometry, effect, nullptr, 0, 0);
        return m_draws.back();
    }
    // A material of one float4 "TINT" on the draw's Property, its buffers made.
    void AddTint(DrawGeometry& draw, float value)
    {
        Material* material = NewMaterial();
        const InputElementDesc tint[] = {InputElementDesc::Make("TINT", 116)};
        // A failed ASSERT returns from this helper alone; the calling test carries on with a draw
        // that lacks its buffers.
        ASSERT_TRUE(material->DeclareParameters(tint, 1));
        const float values[4] = {value, value, value, value};
        material->SetParameter("TINT", values, 1, 0);
        draw.GetProperty().AttachModifier(material);
        // Comes last, once the material holds its value and is attached to the Property whose
        // buffers are built.
        ASSERT_TRUE(draw.GetProperty().BuildParameterBuffers(m_bucket));
    }
    // The list drawn on an emptied call log.
    void DrawList(EffectCompiler* stepShader = nullptr)
    {
        // Emptied so that the counts a test reads afterwards belong to this one list. Tests that
        // compare successive lists call DrawRenderList directly instead.
        CallLog().Clear();
        // The items go in just as they were added; nothing sorts them here, so a test must add the
        // items of one group next to each other.
        m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), stepShader);
    }
    // Counts by kind over the whole log, so it covers several lists if the log was not cleared
    // between them.
    std::size_t Count(DrawKind kind) const
    {
        std::size_t count = 0;
        for (const NullDrawRecord& record : D3D9::GetNullCallLog(m_renderer->GetDevice())->draws)
            count += record.call.kind == kind ? 1 : 0;
        return count;
    }

    Bucket m_bucket{nullptr, "DrawList", 0};
    // Nodes keep pointers to these draws, and a deque leaves existing elements in place when it
    // grows at the end; a vector could move them and break those pointers.
    std::deque<DrawGeometry> m_draws;
    std::deque<Node> m_nodes;
    std::vector<DrawItem> m_items;
    // One transform shared by the items, which store its address.
    LinkTransform m_link;
};

// Pins the threshold from both sides: with an effect that allows instancing, 4 items still take
// one draw call each, while 5 collapse into a single call.
TEST_F(RendererDrawList, FourItemsAreBatchedAndFiveDrawnAsOneInstancedDraw)
{
    EffectCompiler* effect = MakeEffect("lists", true);
    MakeItems(effect, 4);
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 4u);
    EXPECT_EQ(CallLog().Count("ID3DXEffect::BeginPass"), 1u);
    // The instance buffer is made on demand; a batched list must not create it.
    EXPECT_EQ(effect->InstanceBuffer(), nullptr);
    EXPECT_EQ(CallLog().markers, std::vector<std::string>(4, "DrawBatch"));  // one per Property's entry

    // Drops the four draws of the first half so that m_draws again matches the items built next.
    m_draws.clear();
    MakeItems(effect, 5);
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    ASSERT_EQ(CallLog().draws.size(), 1u);
    EXPECT_EQ(CallLog().markers, (std::vector<std::string>{"DrawInstanced2", effect->GetSourceText()}));
    const NullDrawRecord& draw = CallLog().draws[0];
    EXPECT_EQ(draw.streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 5u);
    EXPECT_EQ(draw.streams[1].frequency, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    ASSERT_NE(effect->InstanceBuffer(), nullptr);
    // The buffer holds 517 records of 16 bytes, 8272 bytes in all, however few the first list
    // needs.
    EXPECT_EQ(effect->InstanceBuffer()->m_byteSize, 517u * 16u);
    EXPECT_EQ(effect->InstancesWritten(), 5u);
    EXPECT_EQ(State().streams[0].frequency, 1u);  // reset after the list

    // The second list continues after the first's records; one that would pass the capacity starts over.
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    // The log was not cleared, so this list's draw is the second record. Its data begins after the
    // first 5 records, at byte 80.
    EXPECT_EQ(CallLog().draws[1].streams[1].offset, 5u * 16u);
    // InstancesWritten returns a reference, so the test can move the write position near the end:
    // 515 + 5 = 520 would pass 517, and the next list has to start at 0.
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
    // Rebuilds the third draw in place; its node still points to it, so the list now has one item
    // that cannot be drawn.
    m_draws[2].Construct(&m_geometry, effect, nullptr, 3, 2);  // indices 3 to 8 of 6
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    // Five items would be enough for instancing, but the effect forbids it. The range is checked
    // per item, so 5 - 1 = 4 draws remain.
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 4u);
    EXPECT_EQ(effect->InstanceBuffer(), nullptr);
}

// An effect may allow instancing and still lack the technique (a step's outline effect, the 3D overlays): its
// group draws in batches, as if instancing were refused, and the log says so once for the effect, not each frame.
TEST_F(RendererDrawList, AGroupWhoseEffectLacksTheInstancedTechniqueIsBatchedAndReportedOnce)
{
    // The source sets AllowInstancing to true but leaves out the Instanced technique.
    EffectCompiler* effect = MakeEffect("noinstancedtechnique", true, "", false);
    ASSERT_TRUE(effect->AllowsInstancing());
    MakeItems(effect, 5);
    // The capture spans both lists, so a message repeated by the second one would be counted
    // below.
    testing::internal::CaptureStderr();
    DrawList();
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 5u);
    DrawList();
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 5u);
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string line = "DrawRenderList: effect " + effect->GetSourceText() + " has no instanced technique\n";
    std::size_t lines = 0;
    // Searching again from one past each hit counts the occurrences of the line in the captured
    // text.
    for (std::size_t at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << printed;
    EXPECT_EQ(effect->GetCurrentTechnique(), EffectCompiler::KIND_DEFAULT);
    EXPECT_EQ(effect->InstanceBuffer(), nullptr);
}

TEST_F(RendererDrawList, DrawItemDrawsOneGeometryWithItsEffect)
{
    EffectCompiler* effect = MakeEffect("single", true);
    MakeItems(effect, 1);
    CallLog().Clear();
    // Takes the draw geometry directly, so the nodes and items that MakeItems also built play no
    // part here.
    EXPECT_TRUE(m_renderer->DrawItem(m_draws[0]));
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 1u);
    EXPECT_EQ(effect->GetCurrentTechnique(), 0);
}

TEST_F(RendererDrawList, TheImmediateWorkItemDrawsItsCopyAtOnce)
{
    EffectCompiler* effect = MakeEffect("immediate", true);
    // One primitive instead of the quad's two, so the check on primitiveCount shows that the copy
    // kept the range and did not fall back to the whole geometry.
    MakeItems(effect, 1, 0, 1);
    CallLog().Clear();
    {
        // The inner scope destroys the worker before the checks, which therefore also cover what
        // its destruction leaves behind in the renderer.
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
    // The weights are a second vertex stream with 4 records, one for each vertex of the quad. With
    // it the geometry reports itself as skinned.
    BufferReference* skin = Ready(BufferReference::USAGE_VERTEX, Layout(weights), 4);
    BufferReference* streams[3] = {m_vertices, skin, m_indices};
    Geometry skinned;
    ASSERT_TRUE(skinned.Init(GeometryDesc{2, 3, streams}));
    ASSERT_TRUE(skinned.IsSkinned());

    EffectCompiler* plain = MakeEffect("noskin", true);
    MakeItems(plain, 2);
    // MakeItems builds draws of the quad, so they are constructed again in place with the skinned
    // geometry; the nodes keep their pointers.
    for (DrawGeometry& draw : m_draws)
        draw.Construct(&skinned, plain, nullptr, 0, 0);
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 2u);
    // This effect's source has just Default and Instanced, and two items are too few for
    // instancing, so the batch must settle on Default.
    EXPECT_EQ(plain->GetCurrentTechnique(), EffectCompiler::KIND_DEFAULT);

    EffectCompiler* instancedSkin =
        MakeEffect("instancedskin", true, "technique InstancedSkin { pass P { VertexShader = VS; PixelShader = PS; } }\n");
    // Without this the loop below would also rebuild the two draws made for the other effect.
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

// A geometry generator's group commits every item with blocks, sums their instance counts into one instanced
// draw, and is dropped whole when an item's commit fails or no instance is left.
TEST_F(RendererDrawList, AGeneratorGroupCommitsEachItemAndSumsTheirInstances)
{
    // Two items are well under the five that plain groups need, so an instanced draw here comes
    // from the generators and not from the item count.
    EffectCompiler* effect = MakeEffect("generator", true);
    struct Case
    {
        const char* name;
        std::uint32_t instances[2];
        bool texturesReady[2];
        // Draw calls expected for the whole group: 2 + 3 instances make one call, and a dropped
        // group makes none.
        std::size_t draws;
    };
    const Case cases[] = {
        {"summed", {2, 3}, {true, true}, 1},
        {"a failed commit", {2, 3}, {true, false}, 0},
        {"no instances", {0, 0}, {true, true}, 0},
    };
    for (const Case& c : cases)
    {
        m_nodes.clear();
        m_items.clear();
        // The generators are locals of the loop body, while the draws they are attached to stay in
        // m_draws until TearDown.
        SceneTest::TestModifier generators[2];
        for (int i = 0; i < 2; ++i)
        {
            generators[i].generator = true;
            generators[i].SetNotCounted(true);
            // Textures that are not ready make the item's commit fail. In the second case that is
            // the later item, so the group is dropped although the first one is fine.
            generators[i].texturesReady = c.texturesReady[i];
            DrawGeometry& draw = NewDraw(effect);
            draw.GetProperty().AttachModifier(&generators[i]);
            draw.GetProperty().SetInstanceCount(c.instances[i]);
            AddItem(draw, *effect);
        }
        DrawList();
        ASSERT_EQ(CallLog().draws.size(), c.draws) << c.name;
        if (c.draws == 1)
        {
            EXPECT_EQ(CallLog().draws[0].streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 5u);
            // Each case appends two draws, so the last two belong to the current one: indices 0
            // and 1 in the first case, 2 and 3 in the second.
            for (std::size_t k = m_draws.size() - 2; k < m_draws.size(); ++k)
                EXPECT_NE(m_draws[k].GetProperty().BlockMap(), nullptr) << k;  // committed with blocks
        }
        for (std::size_t k = m_draws.size() - 2; k < m_draws.size(); ++k)
        {
            // Releases this case's blocks and buffers while its generators still exist. TearDown
            // makes the same two calls on these draws again, so both must cope with a Property
            // that is already released.
            Renderer::DeleteParameterBlocks(m_draws[k].GetProperty().BlockMap());
            m_draws[k].GetProperty().ReleaseBuffers(m_bucket);
        }
    }
}

// User instanced records are drawn once each: the item's commit counts them and the instanced draw's fill copies
// them into the effect's instance buffer, which the draw binds.
TEST_F(RendererDrawList, UserInstancedRecordsReachTheInstanceBufferOfTheInstancedDraw)
{
    EffectCompiler* effect = MakeEffect("userinstanced", true);
    const InputElementDesc element = InputElementDesc::Make("INSTANCEOFFSET", 116, 1);
    UserInstanced* records = new UserInstanced();
    records->Set(FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE), 3);
    ASSERT_NE(records->AllocateRecords(3).records, nullptr);
    // Fills 3 records of 4 floats, 48 bytes, with the values 0.5 to 6.0. They all differ, so a
    // record that is misplaced or copied twice would show in the comparison.
    for (std::uint32_t i = 0; i < 12; ++i)
    {
        const float value = 0.5f * static_cast<float>(i + 1);
        std::memcpy(records->Block().records + 4 * i, &value, 4);
    }
    DrawGeometry& draw = NewDraw(effect);
    draw.GetProperty().AttachModifier(records);
    ASSERT_TRUE(draw.GetProperty().BuildParameterBuffers(m_bucket));
    // A single item is enough: the 3 in the stream frequency below comes from the records and not
    // from the number of items.
    AddItem(draw, *effect);
    DrawList();
    ASSERT_EQ(CallLog().draws.size(), 1u);
    const NullDrawRecord& drawn = CallLog().draws[0];
    EXPECT_EQ(drawn.streams[0].frequency, D3DSTREAMSOURCE_INDEXEDDATA | 3u);
    EXPECT_EQ(drawn.streams[1].stride, 16u);
    EXPECT_EQ(draw.GetProperty().GetInstanceCount(), 3u);
    BufferReference* instances = effect->InstanceBuffer();
    ASSERT_NE(instances, nullptr);
    LockedBuffer locked;
    ASSERT_TRUE(m_renderer->LockBuffer(instances, 0, 0, 0, nullptr, false, false, &locked));
    // Compares at the offset the draw actually bound, so the test does not depend on where in the
    // instance buffer the fill put the records.
    EXPECT_EQ(std::memcmp(locked.data + drawn.streams[1].offset, records->Block().records, 48), 0);
    m_renderer->UnlockBuffer(instances, 0, 0);
}

// With a step shader, a group that does not use its own shader starts a range drawn with the step shader that
// runs on to the next ready group using its own; a group whose effect is not ready is skipped where a range
// starts and drawn with the step shader inside one.
TEST_F(RendererDrawList, AStepShaderDrawsTheRangeUpToTheNextGroupWithItsOwnShader)
{
    // Instancing is refused in these effects, so each drawn item is one draw call and the Begin
    // count shows how the list was split into ranges.
    EffectCompiler* a = MakeEffect("stepA", false);
    EffectCompiler* b = MakeEffect("stepB", false);
    EffectCompiler* own = MakeEffect("stepOwn", false, "bool IgnoreStepShader = true;\n");
    EffectCompiler* step = MakeEffect("step", false);
    // Never set up, so it stays not ready for both runs.
    EffectCompiler* notReady = m_bucket.GetEffect("stepNotReady", nullptr, true);
    ASSERT_TRUE(own->UsesOwnShader(step));
    ASSERT_FALSE(a->UsesOwnShader(step));
    // All seven items share one geometry group number, so the effects alone split the list into
    // groups: a a, notReady, b, own, notReady, a.
    for (EffectCompiler* effect : {a, a, notReady, b, own, notReady, a})
        AddItem(NewDraw(effect), *effect);
    struct Case
    {
        EffectCompiler* stepShader;
        std::size_t draws;
        unsigned begins;
    };
    // [a a notReady b] by the step shader, own, notReady skipped, [a]; without it a (2), b, own and a alone.
    for (const Case& c : {Case{step, 6, 3}, Case{nullptr, 5, 4}})
    {
        // With the step shader the calls are 4 + 1 + 1 = 6 in three Begins, as the first notReady
        // item is drawn inside a range. Without it both notReady items drop out, leaving 2 + 1 + 1
        // + 1 = 5 in four Begins.
        DrawList(c.stepShader);
        EXPECT_EQ(Count(DrawKind::IndexedPrimitive), c.draws) << (c.stepShader != nullptr);
        EXPECT_EQ(CallLog().Count("ID3DXEffect::Begin"), c.begins) << (c.stepShader != nullptr);
    }
}

// Items of one shared Property form one entry: it commits and applies its blocks for every item. An entry whose
// commit fails leaves the batch; the others are drawn.
TEST_F(RendererDrawList, ASharedPropertyAppliesItsBlocksPerItemAndAFailedEntryIsLeftOut)
{
    EffectCompiler* effect = MakeEffect("shared", true);
    DrawGeometry& shared = NewDraw(effect);
    AddTint(shared, 0.25f);
    shared.GetProperty().SetShared(true);
    // Three items refer to the same draw geometry, and so to the same Property.
    for (int i = 0; i < 3; ++i)
        AddItem(shared, *effect);
    DrawList();
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 3u);
    // One marker for three items, where four items with separate Properties gave four: the marker
    // follows the entry, not the item.
    EXPECT_EQ(CallLog().markers, std::vector<std::string>{"DrawBatch"});
    EXPECT_EQ(CallLog().Count("ID3DXEffect::ApplyParameterBlock"), 3u);

    // A second Property whose texture is not ready: its entry goes, the one after it is drawn.
    SceneTest::TestModifier unready;
    unready.SetNotCounted(true);
    unready.texturesReady = false;
    DrawGeometry& failing = NewDraw(effect);
    failing.GetProperty().AttachModifier(&unready);
    DrawGeometry& plain = NewDraw(effect);
    AddTint(plain, 0.5f);
    // Starts a new list but leaves the shared draw in m_draws, where TearDown releases its blocks
    // and buffers.
    m_nodes.clear();
    m_items.clear();
    // The failing item goes first, so the test would notice a batch that stops at the failure
    // instead of moving on.
    AddItem(failing, *effect);
    AddItem(plain, *effect);
    DrawList();
    EXPECT_EQ(Count(DrawKind::IndexedPrimitive), 1u);
    EXPECT_EQ(CallLog().markers, std::vector<std::string>{"DrawBatch"});
    EXPECT_EQ(CallLog().Count("ID3DXEffect::ApplyParameterBlock"), 1u);
    failing.GetProperty().ReleaseBuffers(m_bucket);  // before the modifier goes
}

// Within a batch the declaration is set only when it changes; a geometry that has none is skipped rather than
// drawn with the declaration still bound.
TEST_F(RendererDrawList, TheDeclarationIsSetWhenItChangesAndAGeometryWithoutOneIsSkipped)
{
    const InputElementDesc position[] = {InputElementDesc::Make("POSITION", 10115)};
    const InputElementDesc texcoord[] = {InputElementDesc::Make("TEXCOORD", 116)};
    const InputElementDesc luminance[] = {InputElementDesc::Make("POSITION", 10111)};  // feeds no shader
    // Has the same layout as the quad's vertices but is another buffer, so the geometry built on
    // it shares the declaration and differs only in its stream.
    BufferReference* other = Ready(BufferReference::USAGE_VERTEX, Layout(position), 4);
    BufferReference* uv = Ready(BufferReference::USAGE_VERTEX, Layout(texcoord), 4);
    BufferReference* bad = Ready(BufferReference::USAGE_VERTEX, Layout(luminance), 4);
    BufferReference* sameStreams[2] = {other, m_indices};
    BufferReference* twoStreams[3] = {m_vertices, uv, m_indices};
    BufferReference* badStreams[2] = {bad, m_indices};
    Geometry same, wider, refused;
    ASSERT_TRUE(same.Init(GeometryDesc::IndexedTriangles(sameStreams)));
    ASSERT_TRUE(wider.Init(GeometryDesc{2, 3, twoStreams}));
    ASSERT_TRUE(refused.Init(GeometryDesc::IndexedTriangles(badStreams)));

    EffectCompiler* effect = MakeEffect("declarations", false);
    // Something else's declaration is bound when the list starts.
    ASSERT_TRUE(m_renderer->SetGeometryStreams(wider, nullptr, 0, true, 0));
    const IDirect3DVertexDeclaration9* widerDeclaration = State().declaration;
    // The refused geometry comes first, when the declaration left from the setup is still bound;
    // drawing it anyway would give a fourth record.
    for (Geometry* geometry : {&refused, &m_geometry, &same, &wider})
        AddItem(NewDraw(effect, geometry), *effect);
    DrawList();
    ASSERT_EQ(CallLog().draws.size(), 3u);  // the refused geometry is not drawn
    // DrawList cleared the log, so the binding made in the setup is not counted. The two calls are
    // for the quad and for wider; same needs none because it follows the quad.
    EXPECT_EQ(CallLog().Count("SetVertexDeclaration"), 2u);
    EXPECT_NE(CallLog().draws[0].declaration, widerDeclaration);
    EXPECT_EQ(CallLog().draws[1].declaration, CallLog().draws[0].declaration);
    EXPECT_NE(CallLog().draws[1].streams[0].buffer, CallLog().draws[0].streams[0].buffer);  // streams still set
    EXPECT_EQ(CallLog().draws[2].declaration, widerDeclaration);
}
}
