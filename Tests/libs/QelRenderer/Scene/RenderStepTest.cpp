// Tests/libs/QelRenderer/Scene/RenderStepTest.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Platform/D3D9/EffectParser.h"
#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Device/DrawItem.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/SortKey.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Scene/TimeModifier.h"
#include "QelRenderer/Threads/Bucket.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// Camera positions and look-at points are 64-bit integers in multiples of this, so 5 * UNIT gives
// 5000000, while the link heads take plain floats through FromLocal.
constexpr std::int64_t UNIT = 1000000;
constexpr std::int32_t MATRIX = 20002;
constexpr std::int32_t FLOAT3 = 10115;

// A quad on the null device at 1280 x 720, effects made from text and draw items of it.
class RenderStepTest : public TestSupport::NullRendererTest
{
protected:
    // The base class comes first because it provides the device and the resources that everything
    // below uses. The quad needs both streams with device objects and marked ready before a draw
    // can use it, so they are made before Init.
    void SetUp() override
    {
        NullRendererTest::SetUp();
        InitRenderer(TestSupport::WindowedSettings(1280, 720));
        const InputElementDesc position[] = {InputElementDesc::Make("POSITION", FLOAT3)};
        const InputElementDesc index[] = {InputElementDesc::Make("INDICE", 10111)};
        // Four corners and six indices make two triangles that share an edge. Nothing is written
        // into either buffer, since the tests look at recorded calls, states and parameter values
        // and not at pixels.
        BufferReference* streams[2] = {Ready(BufferReference::USAGE_VERTEX, position, 4),
                                       Ready(BufferReference::USAGE_INDEX, index, 6)};
        ASSERT_TRUE(m_geometry.Init(GeometryDesc::IndexedTriangles(streams)));
        m_geometry.SetRadius(1.0f);
        // The scene stays open for the body of the test and is closed by the EndScene in TearDown.
        // A test that runs whole frames has to close it first and leave another one open at its
        // end.
        ASSERT_EQ(m_renderer->GetDevice()->BeginScene(), D3D_OK);
    }
    // Takes things down in the reverse order of use: the renderer's pointer to a Property, then
    // the parameter blocks and buffers of each Property, then the bucket with its effects, and the
    // device last.
    void TearDown() override
    {
        // The current Property is an element of m_properties, so the renderer must stop pointing
        // at it before that deque is cleared.
        m_renderer->SetCurrentProperty(nullptr);
        for (DrawGeometry& draw : m_draws)
        {
            // The blocks and buffers are given back while the effects in the bucket and the device
            // still exist. Clearing the deque first would lose the only way to reach them from
            // here.
            Renderer::DeleteParameterBlocks(draw.GetProperty().BlockMap());
            draw.GetProperty().ReleaseBuffers(m_bucket);
        }
        m_draws.clear();
        for (Property& property : m_properties)
        {
            Renderer::DeleteParameterBlocks(property.BlockMap());
            property.ReleaseBuffers(m_bucket);
        }
        m_properties.clear();
        // Passing the renderer lets the bucket release device objects, so this has to come before
        // the base TearDown.
        m_bucket.ReleaseAll(m_renderer.get());
        m_renderer->GetDevice()->EndScene();
        NullRendererTest::TearDown();
    }
    // Makes a buffer of count elements, each as large as the layout of the single element, creates
    // its device object and marks it ready. The byte size is taken from the layout, so a caller
    // never works it out by hand.
    BufferReference* Ready(std::uint32_t usage, const InputElementDesc (&element)[1], std::uint32_t count)
    {
        InputLayout* layout = FindOrCreateLayout(element, 1, InputLayout::UNKNOWN_SIZE);
        BufferReference* buffer = m_resources->MakeBuffer(usage, layout, layout->GetSize() * count, 0);
        // EXPECT is used here and not ASSERT, because the fatal form returns without a value and
        // cannot stand in a function that returns one. A failure therefore does not stop the
        // helper.
        EXPECT_TRUE(m_renderer->CreateDeviceObject(buffer));
        buffer->MarkReady();
        return buffer;
    }
    // An effect whose techniques use WORLD (per instance in the instanced one), VIEW and TINT.
    EffectCompiler* MakeEffect(const char* name, const std::string& annotations = {})
    {
        // The annotations go in front of the shared text, so a test can add string parameters
        // without a second copy of the shaders. WORLD is a uniform in VS, but IVS rebuilds it from
        // the four vectors TEXCOORD3 to TEXCOORD6, and that is why the two techniques get their
        // matrix in different ways.
        const std::string text = annotations + R"(float4x4 WORLD : WORLD < bool InstanceData = true; >;
float4x4 VIEW : VIEW;
float4 Tint : TINT;
bool AllowInstancing = true;
vertexshader VS { uniform mat4 WORLD; uniform mat4 VIEW; uniform vec4 Tint; in vec3 POSITION0;
  void main() { gl_Position = vec4(POSITION0, 1.0) * WORLD * VIEW + Tint; } }
vertexshader IVS { uniform mat4 VIEW; uniform vec4 Tint; in vec3 POSITION0; in vec4 TEXCOORD3; in vec4 TEXCOORD4;
  in vec4 TEXCOORD5; in vec4 TEXCOORD6;
  void main() { gl_Position = vec4(POSITION0, 1.0) * mat4(TEXCOORD3, TEXCOORD4, TEXCOORD5, TEXCOORD6) * VIEW + Tint; } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { VertexShader = VS; PixelShader = PS; } }
technique Instanced { pass P { VertexShader = IVS; PixelShader = PS; } }
)";
        CookedEffect cooked{{}, std::string(name) + ".fx", text};
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(WriteCookedEffect(cooked, bytes, error)) << error;
        ID3DXEffect* created = nullptr;
        EXPECT_EQ(D3DXCreateEffect(m_renderer->GetDevice(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr,
                                   nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &created, nullptr),
                  D3D_OK);
        // The bucket knows the effect by its bare name, while the cooked text carries the name
        // with ".fx". Another effect's annotation has to use the bare name to refer to this one.
        EffectCompiler* effect = m_bucket.GetEffect(name, nullptr, true);
        EXPECT_TRUE(effect->Setup(m_renderer.get(), created));
        return effect;
    }
    // A Link head at (x, 100, 0) with one entry of the quad drawn with the effect.
    LinkTransform& AddLink(EffectCompiler* effect, float x, std::uint32_t flags = Node::FLAG_VISIBLE)
    {
        // The DrawGeometry is added before the entry, which stores its address. Adding to the end
        // of a deque leaves references to its earlier elements valid, so links from former calls
        // keep pointing at the right draw.
        m_draws.emplace_back().Construct(&m_geometry, effect, nullptr, 0, 0);
        LinkTransform& link = m_links.emplace_back();
        link.position = Math::FixedVector3::FromLocal({x, 100.0f, 0.0f});
        link.scale = 2.0f;
        Node entry;
        entry.drawGeometry = &m_draws.back();
        entry.flags = flags;
        link.drawEntries.push_back(entry);
        // The item points into drawEntries, a vector, so adding a second entry to this link later
        // could move the first and leave the item dangling. The sort key starts at zero; tests
        // that need another one collect the items through a RenderStep or set it themselves.
        m_items.push_back(DrawItem{0, &link, 0, &link.drawEntries[0]});
        return link;
    }
    // A frame-wide Property with the frame and object parameters and a camera, current on the device.
    Camera* MakeCurrentCamera()
    {
        Property& property = m_properties.emplace_back();
        const ParameterDeclarationList frame = {InputElementDesc::Make("VIEW", MATRIX),
                                                InputElementDesc::Make("CAMPOS", FLOAT3)};
        const ParameterDeclarationList object = {InputElementDesc::Make("WORLD", MATRIX),
                                                 InputElementDesc::Make("WORLDPOS", FLOAT3)};
        // The frame parameters fill the first group, the middle group stays empty, and the object
        // parameters fill the last group with room for one instance.
        EXPECT_TRUE(m_bucket.CreatePropertyBuffers(property, frame, {}, object, 1));
        property.SetShared(true);
        Camera* camera = Camera::Create();
        camera->SetPosition({5 * UNIT, 0, 0});
        // The camera looks along +y with z up, the direction in which AddLink puts its heads. It
        // stands away from the origin, so a world matrix built without regard to the camera would
        // not match the expected relative one.
        camera->LookAt({5 * UNIT, 10 * UNIT, 0}, {0, 0, 1}, true);
        property.AttachModifier(camera);
        m_renderer->SetCurrentProperty(&property);
        return camera;
    }
    // Counts the log entries that equal the whole text, such as "SetMatrixTranspose VIEW", since
    // the log was last cleared. A test that wants the calls of one draw has to clear the log just
    // before it.
    std::size_t EffectCalls(const std::string& call) const
    {
        const std::vector<std::string>& calls = D3D9::GetNullCallLog(m_renderer->GetDevice())->effectCalls;
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // The floats an effect holds for a parameter.
    std::vector<float> Value(EffectCompiler* effect, const char* name, std::size_t count)
    {
        std::vector<float> values(count);
        ID3DXEffect* fx = effect->GetEffect();
        fx->GetFloatArray(fx->GetParameterByName(nullptr, name), values.data(), static_cast<UINT>(count));
        return values;
    }
    // Lists the matrix column by column, in the order the effect holds it. The element m[0][3],
    // for instance, becomes value 12, because three whole columns of four come before it.
    static std::vector<float> Transposed(const Math::Matrix4& matrix)
    {
        std::vector<float> values;
        for (std::size_t column = 0; column < 4; ++column)
            for (std::size_t row = 0; row < 4; ++row)
                values.push_back(matrix.m[row][column]);
        return values;
    }
    // Direct3D 9 takes float render states as the bit pattern of the float in a DWORD, so 0.5f is
    // expected as 0x3F000000 and not as a converted integer.
    static DWORD Bits(float value) { return std::bit_cast<DWORD>(value); }
    std::size_t Draws() const { return D3D9::GetNullCallLog(m_renderer->GetDevice())->draws.size(); }

    // Declared first among the members and so destroyed last, after the draws and properties whose
    // buffers and effects came from it.
    Bucket m_bucket{nullptr, "Steps", 0};
    Geometry m_geometry;
    // These three are deques and not vectors because the items, the link entries and the renderer
    // keep addresses of their elements while more are added.
    std::deque<DrawGeometry> m_draws;
    std::deque<LinkTransform> m_links;
    std::deque<Property> m_properties;
    // Holds bare pointers into m_links and owns nothing. The items must not be followed once the
    // draws and links have been cleared.
    std::vector<DrawItem> m_items;
};

TEST_F(RenderStepTest, ANewStepAndTheParameterRecordsGiveTheirFields)
{
    RenderStep plain;
    EXPECT_STREQ(plain.GetName(), "Un-named");
    EXPECT_EQ(plain.GetSortMode(), 2);
    // One character too long on purpose: of the 64 characters the step keeps 63, so a longer name
    // is cut and not refused.
    const std::string longName(64, 'n');
    const float colour[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    RenderStepParams params;
    params.name = longName.c_str();
    params.id = 5;
    params.clearColour = 1;
    params.colour = colour;
    RenderStep step;
    step.ConstructFromParams(params);
    EXPECT_EQ(std::string(step.GetName()), std::string(63, 'n'));
    EXPECT_EQ(step.GetId(), 5);
    // With no texture in slot 0 the step still draws, as the one Clear shows, and the colour write
    // mask ends at 15, the four channel bits 1, 2, 4 and 8 together.
    step.SetTarget(0, nullptr);
    CallLog().Clear();
    step.Draw(*m_renderer, ~0u);
    EXPECT_EQ(CallLog().Count("Clear"), 1u);
    EXPECT_EQ(Device().State().RenderState(D3DRS_COLORWRITEENABLE), 15u);
}

// A step whose target cannot be bound must leave out both its clear and its items, or they would
// land on whatever target was bound before. The depth bias states are set all the same, and later
// draws can see them.
TEST_F(RenderStepTest, AFailedTargetBindingDrawsNothingButSetsTheDepthBias)
{
    EffectCompiler* effect = MakeEffect("bias");
    AddLink(effect, 0.0f);
    Texture broken;
    broken.m_desc.SetPath("broken-target");
    m_renderer->AddRenderTarget(&broken, false, false, false);  // registered, but without a buffer
    RenderStep step;
    step.SetTarget(0, &broken);
    step.SetDepthBias(0.5f, 0.25f);
    step.SetClear(true, 0xFF00FF00u, true, 1.0f);
    step.CollectItems(*m_renderer, m_items, {});
    // Makes sure that the step has something to draw, so that the zero draws below come from the
    // failed binding and not from an empty list.
    ASSERT_EQ(step.GetItems().size(), 1u);
    CallLog().Clear();
    step.Draw(*m_renderer, ~0u);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(CallLog().Count("Clear"), 0u);
    EXPECT_EQ(Device().State().RenderState(D3DRS_DEPTHBIAS), Bits(0.5f));
    EXPECT_EQ(Device().State().RenderState(D3DRS_SLOPESCALEDEPTHBIAS), Bits(0.25f));
}

TEST_F(RenderStepTest, TheViewportIsAFractionOfTheTargetAndTheWriteMaskIsPutBack)
{
    EffectCompiler* effect = MakeEffect("viewport");
    AddLink(effect, 0.0f);
    RenderStep step;
    // The order is top, left, bottom, right. On 1280 x 720 the left edge is 0.5 * 1280 = 640 and
    // the top 0.25 * 720 = 180, the width is (1.0 - 0.5) * 1280 = 640 and the height (0.75 - 0.25)
    // * 720 = 360.
    step.SetViewport(0.25f, 0.5f, 0.75f, 1.0f);
    step.SetWriteMask(true, 3);
    step.CollectItems(*m_renderer, m_items, {});
    CallLog().Clear();
    step.Draw(*m_renderer, ~0u);
    const D3DVIEWPORT9& viewport = Device().State().viewport;
    EXPECT_EQ(viewport.X, 640u);
    EXPECT_EQ(viewport.Y, 180u);
    EXPECT_EQ(viewport.Width, 640u);
    EXPECT_EQ(viewport.Height, 360u);
    ASSERT_EQ(Draws(), 1u);
    // The log keeps the states as they were at the draw, so the mask of 3, red and green, is
    // visible here although the device is back at 15 after the step.
    EXPECT_EQ(CallLog().draws[0].RenderState(D3DRS_COLORWRITEENABLE), 3u);
    EXPECT_EQ(Device().State().RenderState(D3DRS_COLORWRITEENABLE), 15u);
}

TEST_F(RenderStepTest, ItemsAreTakenByVisibilityStepBitAndDrawGeometryAndSortedByKey)
{
    EffectCompiler* effect = MakeEffect("collect");
    AddLink(effect, 0.0f);
    AddLink(effect, 1.0f, 0);  // a hidden entry
    AddLink(effect, 2.0f);
    // Takes the third link's draw out of the step with id 3 only. Of the four links the second is
    // hidden and the third is masked out, so two items remain.
    m_draws.back().GetProperty().ClearStepBit(3);
    AddLink(effect, 3.0f);
    RenderStep step;
    step.SetId(3);
    step.CollectItems(*m_renderer, m_items, {});
    ASSERT_EQ(step.GetItems().size(), 2u);
    // The list of variants has one entry for each item taken. Neither item has a variant for this
    // step, so both entries are the effect itself.
    EXPECT_EQ(step.GetVariants(), (std::vector<EffectCompiler*>{effect, effect}));
    EXPECT_LE(step.GetItems()[0].key, step.GetItems()[1].key);

    DrawGeometry fullScreen;
    // A step with a DrawGeometry of its own takes none of the scene's items, and collecting again
    // also drops the two items left from the earlier call.
    step.SetDrawGeometry(&fullScreen);
    step.CollectTree(*m_renderer, m_items, {}, ~0u);
    EXPECT_TRUE(step.GetItems().empty());

    std::vector<DrawItem> items;
    // The keys 3 and 7 occur twice. The check asks only that no key is smaller than the one before
    // it, so the order of items with equal keys is left open.
    for (const std::uint64_t key : {9ull, 3ull, 7ull, 3ull, 1ull, 12ull, 0ull, 7ull})
        items.push_back(DrawItem{key, nullptr, 0, nullptr});
    RenderStep::SortItems(items);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](const DrawItem& a, const DrawItem& b) { return a.key < b.key; }));
}

TEST_F(RenderStepTest, ItemsAreDrawnWithTheEffectsVariantForTheStepsName)
{
    Camera* camera = MakeCurrentCamera();
    // The annotation pairs a step name with an effect name: a step called "Shadow" draws with the
    // effect "VariedShadow" in place of this one.
    EffectCompiler* own = MakeEffect("varied", "string RenderStepShader = \"Shadow=VariedShadow\";\n");
    EffectCompiler* variant = MakeEffect("VariedShadow");
    ASSERT_EQ(own->GetStepShader(NameHash("Shadow")), variant);
    AddLink(own, 0.0f);
    const std::vector<float> unset(16, 0.0f);
    // A step told to take no variants draws the item with its own effect under the variant's step name too.
    const struct
    {
        const char* name;
        bool takesVariants;
        EffectCompiler* drawnWith;
    } cases[] = {{"Shadow", true, variant}, {"Opaque", true, own}, {"Shadow", false, own}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.takesVariants ? "" : " without variants"));
        EffectCompiler* drawnWith = c.drawnWith;
        EffectCompiler* other = drawnWith == variant ? own : variant;
        // WORLD is set to zeros in both effects before each case, so a matrix left from the case
        // before cannot pass for one written by this draw.
        other->GetEffect()->SetFloatArray(other->GetEffect()->GetParameterByName(nullptr, "WORLD"), unset.data(), 16);
        drawnWith->GetEffect()->SetFloatArray(drawnWith->GetEffect()->GetParameterByName(nullptr, "WORLD"),
                                              unset.data(), 16);
        RenderStep step;
        step.SetName(c.name);
        step.SetTakesStepVariants(c.takesVariants);
        step.CollectItems(*m_renderer, m_items, camera->GetPosition());
        ASSERT_EQ(step.GetItems().size(), 1u);
        EXPECT_EQ(step.GetItems()[0].effect, drawnWith);
        // Shifting by 44 keeps the top 20 bits, where the effect's key is placed. The sort key
        // must follow the effect that draws and not the one the item came with, or the list would
        // not be grouped by the effects really used.
        EXPECT_EQ(step.GetItems()[0].key >> 44, SortKey::Make(drawnWith->GetKey(), 0, 0, 0, 0) >> 44);
        CallLog().Clear();
        step.Draw(*m_renderer, ~0u);
        EXPECT_EQ(Draws(), 1u);
        EXPECT_EQ(Value(drawnWith, "WORLD", 16),
                  Transposed(camera->BuildRelativeWorldMatrix(*m_items[0].link, *m_items[0].node)));
        // The effect that was passed over still holds its zeros, which shows that the draw did not
        // write to both.
        EXPECT_EQ(Value(other, "WORLD", 16), unset);
    }
}

TEST_F(RenderStepTest, AHeldTargetIsBoundWithTheTextureTheHolderHasAtTheDraw)
{
    Texture* first = m_resources->MakeTarget(21, 64, 64);
    Texture* second = m_resources->MakeTarget(21, 32, 32);
    Texture* extra = m_resources->MakeTarget(21, 64, 64);
    for (Texture* target : {first, second, extra})
        m_renderer->AddRenderTarget(target, false, false, false);
    // The device records the bound surface and not the texture, so the comparison needs the
    // surface of mip level 0 of the texture's device object.
    const auto levelZero = [](Texture* texture)
    { return static_cast<IDirect3DTexture9*>(static_cast<IUnknown*>(texture->m_buffer->m_deviceObject))->LevelSurface(0, 0); };
    TextureHolder* holder = NewTextureHolder();
    TextureHolder* extraHolder = NewTextureHolder();
    // The test keeps a reference of its own on both holders until the end, so it can go on using
    // them whatever the step does with its slots.
    holder->AddRef();
    extraHolder->AddRef();
    holder->SetTexture(first, false, 0);
    extraHolder->SetTexture(extra, false, 0);
    RenderStep step;
    step.SetTargetHolder(0, holder);
    step.SetTargetHolder(1, extraHolder);
    step.SetClear(true, 0xFF000000u, false, 1.0f);
    CallLog().Clear();
    step.Draw(*m_renderer, ~0u);
    EXPECT_EQ(Device().State().targets[0], levelZero(first));
    EXPECT_EQ(CallLog().Count("Clear"), 1u);
    EXPECT_EQ(Device().State().targets[1], nullptr);  // the extra target is unbound after the step

    // Only the holder changes and the step is not touched. The next draw binds the new texture, so
    // the step must look it up at the draw and cannot store it when the holder is set.
    holder->SetTexture(second, false, 0);
    step.Draw(*m_renderer, ~0u);
    EXPECT_EQ(Device().State().targets[0], levelZero(second));
    step.SetTarget(0, first);  // a texture replaces the holder of its slot
    step.Draw(*m_renderer, ~0u);
    EXPECT_EQ(Device().State().targets[0], levelZero(first));
    holder->Release();
    extraHolder->Release();
}

TEST_F(RenderStepTest, SubStepsAreDrawnByTheMaskAndAnImmediateStepDrawsOverAnEmptyList)
{
    RenderStep parent;
    parent.SetId(1);
    // The ids act as bits of the draw mask. With mask 2, 2 & 2 is set but 4 & 2 is not, so one
    // sub-step clears; with mask 6 both do. Each sub-step has one clear, so the count of clears is
    // the count of sub-steps drawn.
    for (const std::int32_t id : {2, 4})
    {
        RenderStep sub;
        sub.SetId(id);
        sub.SetClear(true, 0xFF000000u, false, 1.0f);
        parent.AddSubStep(sub);
    }
    CallLog().Clear();
    parent.Draw(*m_renderer, 2);
    EXPECT_EQ(CallLog().Count("Clear"), 1u);
    CallLog().Clear();
    parent.Draw(*m_renderer, 6);
    EXPECT_EQ(CallLog().Count("Clear"), 2u);

    CallLog().Clear();
    RenderImmediateWorker worker(parent);
    EXPECT_EQ(worker.GetMode(), RenderImmediateWorker::MODE_RENDER_STEP);
    // The worker takes no mask, and both sub-steps run. There are no items, so the clears are the
    // only visible work.
    EXPECT_TRUE(worker.DoWork(m_renderer.get()));
    EXPECT_EQ(CallLog().Count("Clear"), 2u);
    EXPECT_EQ(Draws(), 0u);
}

// Two effects with two items each separate the two rates of writing: frame parameters once for
// each run of items with the same effect, the world matrix once for each item.
TEST_F(RenderStepTest, TheCurrentCameraGivesEachGroupItsFrameParametersAndEachItemItsWorld)
{
    Camera* camera = MakeCurrentCamera();
    EffectCompiler* first = MakeEffect("groupA");
    EffectCompiler* second = MakeEffect("groupB");
    AddLink(first, 0.0f);
    AddLink(first, 1.0f);
    AddLink(second, 2.0f);
    AddLink(second, 3.0f);
    RenderStep step;
    step.CollectItems(*m_renderer, m_items, camera->GetPosition());
    ASSERT_EQ(step.GetItems().size(), 4u);
    CallLog().Clear();
    m_renderer->DrawRenderList(step.GetItems().data(), 0, 4, nullptr);
    EXPECT_EQ(Draws(), 4u);
    EXPECT_EQ(EffectCalls("SetMatrixTranspose VIEW"), 2u);  // once per effect group
    EXPECT_EQ(EffectCalls("SetMatrixTranspose WORLD"), 4u);  // once per batched item
    // The last item drawn is the last of the sorted list.
    const DrawItem& drawnLast = step.GetItems()[3];
    // Which of the two effects sorts last depends on their keys, so the effect is read from the
    // list and not assumed to be the second one.
    EffectCompiler* lastEffect = drawnLast.GetDrawGeometry()->GetProperty().GetEffect();
    EXPECT_EQ(Value(lastEffect, "WORLD", 16), Transposed(camera->BuildRelativeWorldMatrix(*drawnLast.link,
                                                                                         *drawnLast.node)));
    EXPECT_EQ(Value(lastEffect, "VIEW", 16), Transposed(camera->GetView()));
}

TEST_F(RenderStepTest, AnItemsOwnWorldModifierWinsOverTheCamerasWorld)
{
    MakeCurrentCamera();
    EffectCompiler* effect = MakeEffect("own");
    AddLink(effect, 0.0f);
    Material* material = NewMaterial();
    const InputElementDesc world[] = {InputElementDesc::Make("WORLD", MATRIX)};
    // WORLD is declared before SetParameter gives it a value, and the material is attached before
    // BuildParameterBuffers, so that the item's own buffers are built with the parameter in them.
    ASSERT_TRUE(material->DeclareParameters(world, 1));
    Math::Matrix4 own;
    // A value that the camera's matrix for this link would not have in this place, so the two
    // sources cannot be confused.
    own.m[0][3] = 42.0f;
    material->SetParameter("WORLD", own.m.data(), 1, 0);
    m_draws.back().GetProperty().AttachModifier(material);
    ASSERT_TRUE(m_draws.back().GetProperty().BuildParameterBuffers(m_bucket));
    m_renderer->DrawRenderList(m_items.data(), 0, 1, nullptr);
    EXPECT_EQ(Value(effect, "WORLD", 16), Transposed(own));
}

TEST_F(RenderStepTest, InAnInstancedDrawEachRecordCarriesItsItemsWorld)
{
    Camera* camera = MakeCurrentCamera();
    EffectCompiler* effect = MakeEffect("instanced");
    for (int i = 0; i < 5; ++i)
        AddLink(effect, static_cast<float>(i));
    // The items share one key, effect and geometry alike, which lets the renderer join the five
    // into a single instanced draw.
    for (DrawItem& item : m_items)
        item.key = SortKey::Make(effect->GetKey(), 0, 7, 0, 0);  // one geometry group
    CallLog().Clear();
    m_renderer->DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
    ASSERT_EQ(Draws(), 1u);
    BufferReference* records = effect->InstanceBuffer();
    ASSERT_NE(records, nullptr);
    const std::uint32_t stride = records->m_layout->GetSize();
    std::uint32_t size = 0;
    // The place of WORLD within a record is asked of the layout by name. Its size must be 64
    // bytes, sixteen floats, or the copy below would read past the field.
    const std::uint32_t offset = records->m_layout->GetOffset("WORLD", &size, false);
    ASSERT_EQ(size, 64u);
    LockedBuffer locked;
    ASSERT_TRUE(m_renderer->LockBuffer(records, 0, 0, 0, nullptr, true, false, &locked));
    for (std::size_t i = 0; i < m_items.size(); ++i)
    {
        Math::Matrix4 written;
        // Record i starts at i * stride. The matrix is compared as it stands, without Transposed,
        // because the records keep the order of Matrix4 while the effect parameter holds the
        // transposed one.
        std::memcpy(written.m.data(), locked.data + i * stride + offset, 64);
        EXPECT_EQ(written, camera->BuildRelativeWorldMatrix(*m_items[i].link, *m_items[i].node)) << i;
    }
    m_renderer->UnlockBuffer(records, 0, 0);
}

TEST_F(RenderStepTest, ATimeModifierIsWrittenEveryFrameAndEverythingAgainAfterAReset)
{
    EffectCompiler* effect = MakeEffect("time");
    TimeModifier* time = TimeModifier::Create();
    // Counts how often it is written, which tells a modifier that has not changed from the time
    // modifier, whose value moves on with each frame.
    auto* counted = new SceneTest::TestModifier();
    Property& a = m_properties.emplace_back();
    Property& b = m_properties.emplace_back();
    a.AttachModifier(time);
    a.AttachModifier(counted);
    b.AttachModifier(time);
    ASSERT_TRUE(a.BuildParameterBuffers(m_bucket));
    ASSERT_TRUE(b.BuildParameterBuffers(m_bucket));
    // Locks the buffer of the frame group, index 1, and copies TIME from the offset its layout
    // gives. It has to unlock before it returns, since the next commit writes to the same buffer.
    const auto readTime = [&](Property& property)
    {
        BufferReference* frame = property.GetBuffer(1);
        std::uint32_t size = 0;
        const std::uint32_t offset = frame->m_layout->GetOffset("TIME", &size, false);
        LockedBuffer locked;
        EXPECT_TRUE(m_renderer->LockBuffer(frame, 0, 0, 0, nullptr, true, false, &locked));
        float value = 0.0f;
        std::memcpy(&value, locked.data + offset, sizeof(value));
        m_renderer->UnlockBuffer(frame, 0, 0);
        return value;
    };
    // Closes the scene that SetUp opened, because PresentAndBeginScene begins its own.
    m_renderer->GetDevice()->EndScene();
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.5f));
        // Both properties share the modifier and each is committed twice in a frame, yet the time
        // may advance only once. Three frames of 0.02 give 0.06; an advance at each of the twelve
        // commits would give 0.24.
        for (int twice = 0; twice < 2; ++twice)
        {
            ASSERT_TRUE(m_renderer->CommitParameters(a, *effect, false));
            ASSERT_TRUE(m_renderer->CommitParameters(b, *effect, false));
        }
        EXPECT_EQ(readTime(a), readTime(b));
        m_renderer->EndFrame();
    }
    EXPECT_NEAR(readTime(a), 0.06f, 1e-6f);
    const int writes = counted->writes;
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.5f));
    ASSERT_TRUE(m_renderer->CommitParameters(a, *effect, false));
    EXPECT_EQ(counted->writes, writes);  // unchanged: not written again
    m_renderer->EndFrame();
    // The mode switch resets the device, after which values written earlier no longer count as
    // present. The next commit therefore writes the unchanged modifier once more.
    ASSERT_TRUE(m_renderer->SwitchDeviceMode(0, 0, 2, 2));
    // No EndFrame follows, so the scene begun here is the one that TearDown closes.
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.5f));
    ASSERT_TRUE(m_renderer->CommitParameters(a, *effect, false));
    EXPECT_EQ(counted->writes, writes + 1);
}
}
