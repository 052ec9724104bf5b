// Draw lists on the gl backend under SDL's offscreen driver, read back from the frame: the demo effects and the
// demo texture of the built Data folder, loaded through the renderer's threads, and a fixture effect.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "QelRenderer/Device/DrawItem.h"
#include "QelRenderer/Device/SortKey.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"
#include "libs/QelRenderer/DeviceThreadTest.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;
using ThreadsTest::WaitUntil;
using Matrix = std::array<float, 16>;

using namespace TestSupport::Colours;
constexpr D3DCOLOR CLEAR = BLUE;
constexpr std::int32_t FLOAT2 = 115;
constexpr std::int32_t FLOAT3 = 10115;
constexpr std::int32_t COLOUR = 32;
constexpr std::int32_t MATRIX = 20002;

constexpr Matrix IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A Direct3D-style matrix (row vectors) from the back buffer's pixel coordinates to clip space.
Matrix PixelProjection(float width, float height)
{
    return {2 / width, 0, 0, 0, 0, -2 / height, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
}

// Writes each instance's WORLD into the instance stream: a translation to the position of the item's value
// word, transposed, as the demo's instanced shader reads the record's rows.
class InstancePlacer : public PropertyModifier
{
public:
    std::vector<std::array<float, 2>> positions;

    bool WriteParameters(void*, const ParameterTarget& target, std::uintptr_t, std::uintptr_t) override
    {
        AddBufferCommand<InstancePlacer>(target.layout, &InstancePlacer::WriteWorld, 0, "WORLD", 64, 0);
        return false;
    }
    void WriteWorld(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
    {
        const auto* item = reinterpret_cast<const DrawItem*>(context);
        const std::array<float, 2>& at = positions.at(item->value);
        const Matrix world = {1, 0, 0, at[0], 0, 1, 0, at[1], 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(destination, world.data(), sizeof(world));
    }
};

class RendererDrawGl : public ThreadsTest::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        g_MaxMipSkip.store(0);
        StartThread("Data/3D/Textures/Placeholder.dds");
        if (IsSkipped() || HasFatalFailure())
            return;
        m_bucket = m_thread->CreateBucket("Bucket_DrawGl");
        ASSERT_NE(m_bucket, nullptr);
    }
    void TearDown() override
    {
        if (m_bucket != nullptr)
        {
            OnRenderThread([this](Renderer&) {
                for (DrawGeometry& draw : m_draws)
                {
                    Renderer::DeleteParameterBlocks(draw.GetProperty().BlockMap());
                    draw.GetProperty().ReleaseBuffers(*m_bucket);
                }
                m_resources.reset();
            });
            m_draws.clear();
            ReleaseBucket(m_bucket);
        }
        DeviceThreadTest::TearDown();
    }

    // Runs the work on the render thread within a frame (between its scene's begin and end: work is run when
    // its frame closes) and waits for the frame's end.
    void OnRenderThread(const std::function<void(Renderer&)>& work)
    {
        m_thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
        ThreadsTest::ItemOptions options;
        options.lane = 1;
        options.work = [this, &work]() { work(*m_renderer); };
        spQuery query(m_thread->CreateQuery());
        m_thread->PostWork(new ThreadsTest::RenderItem(m_trace, "work", std::move(options)));
        m_thread->PostEndScene(false);
        ASSERT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
        ASSERT_TRUE(RunFrame());
    }

    EffectCompiler* CompiledDemoEffect(const char* name)
    {
        EffectCompiler* effect = m_bucket->GetEffect(name, nullptr, false);
        EXPECT_TRUE(WaitUntil([&] { return RunFrame() && effect->GetEffect() != nullptr; })) << name;
        return effect;
    }

    // A vertex buffer of the records (or an index buffer of 16-bit indices) on the device, ready. Render thread.
    BufferReference* Stream(Renderer& renderer, const std::vector<InputElementDesc>& elements, const void* data,
                            std::uint32_t bytes, std::uint32_t usage)
    {
        if (!m_resources)
            m_resources.emplace(renderer);
        InputLayout* layout = FindOrCreateLayout(elements.data(), std::uint32_t(elements.size()),
                                                 InputLayout::UNKNOWN_SIZE);
        BufferReference* buffer = m_resources->MakeBuffer(usage, layout, bytes, 0);
        LockedBuffer locked;
        EXPECT_TRUE(renderer.CreateDeviceObject(buffer));
        EXPECT_TRUE(renderer.LockBuffer(buffer, 0, 0, 0, nullptr, false, false, &locked));
        std::memcpy(locked.data, data, bytes);
        renderer.UnlockBuffer(buffer, 0, 0);
        buffer->MarkReady();
        return buffer;
    }
    // A quad of the vertex records (corners in the order top-left, top-right, bottom-left, bottom-right).
    void MakeQuad(Renderer& renderer, Geometry& quad, const std::vector<InputElementDesc>& elements,
                  const void* vertices, std::uint32_t bytes)
    {
        static const std::uint16_t INDICES[6] = {0, 1, 2, 2, 1, 3};
        m_streams[0] = Stream(renderer, elements, vertices, bytes, BufferReference::USAGE_VERTEX);
        m_streams[1] = Stream(renderer, {InputElementDesc::Make("INDICE", 10111)}, INDICES, sizeof(INDICES),
                              BufferReference::USAGE_INDEX);
        ASSERT_TRUE(quad.Init(GeometryDesc::IndexedTriangles(m_streams)));
    }
    // A draw of the quad with the effect whose Property carries the modifiers (their buffers made).
    DrawGeometry& NewDraw(Geometry& quad, EffectCompiler* effect, std::initializer_list<PropertyModifier*> modifiers)
    {
        DrawGeometry& draw = m_draws.emplace_back();
        draw.Construct(&quad, effect, nullptr, 0, 2);
        draw.GetProperty().SetInstanceCount(1);
        for (PropertyModifier* modifier : modifiers)
            draw.GetProperty().AttachModifier(modifier);
        EXPECT_TRUE(draw.GetProperty().BuildParameterBuffers(*m_bucket));
        return draw;
    }
    // A material of the named float4x4 parameters.
    static Material* Matrices(const std::vector<std::pair<const char*, Matrix>>& values)
    {
        Material* material = NewMaterial();
        for (const auto& [name, matrix] : values)
        {
            EXPECT_TRUE(material->AddParameter(InputElementDesc::Make(name, MATRIX)));
            material->SetParameter(name, matrix.data(), 1, 0);
        }
        return material;
    }
    void AddItem(DrawGeometry& draw, const EffectCompiler& effect, std::uint32_t value)
    {
        m_nodes.emplace_back().drawGeometry = &draw;
        m_items.push_back(DrawItem{SortKey::Make(effect.GetKey(), 0, 7, 0, value), &m_link, value, &m_nodes.back()});
    }
    // The back buffer cleared, the list drawn, and the back buffer read back. Render thread.
    std::vector<std::uint32_t> DrawList(Renderer& renderer)
    {
        EXPECT_TRUE(renderer.SetRenderTarget(nullptr, 0, false, false));
        renderer.Clear(CLEAR, 1.0f, true, true);
        renderer.DrawRenderList(m_items.data(), 0, m_items.size(), nullptr);
        return TestSupport::ReadRenderTarget(renderer.GetDevice(), m_settings.width, m_settings.height);
    }
    std::uint32_t At(const std::vector<std::uint32_t>& texels, std::uint32_t x, std::uint32_t y) const
    {
        return texels.at(std::size_t(y) * m_settings.width + x);
    }

    Bucket* m_bucket = nullptr;
    ThreadsTest::Trace m_trace;
    std::optional<TestSupport::RendererResources> m_resources;  // render thread
    BufferReference* m_streams[2] = {};
    std::deque<DrawGeometry> m_draws;
    std::deque<Node> m_nodes;
    std::vector<DrawItem> m_items;
    LinkTransform m_link;
};
}

// The demo's "Gui" effect draws a quad through a material (WORLD, PROJECTION) and a texture holder of the demo
// checker, whose texel (0, 0) is white and (32, 0) black: drawn one texel a pixel from the corner.
TEST_P(RendererDrawGl, AGuiQuadShowsTheCheckerTexelsWhereTheyLand)
{
    EffectCompiler* gui = CompiledDemoEffect("Gui");
    TextureDesc desc;
    desc.SetPath("3D/Textures/Placeholder.tga");
    desc.SetName("DIFFUSE");
    spQuery loaded;
    std::int32_t status = -1;
    Texture* checker = m_bucket->GetTexture(desc, &loaded, &status);
    ASSERT_NE(checker, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return loaded.GetStatus() == QueryBase::STATUS_DONE; }));
    ASSERT_TRUE(RunFrame());  // the upload
    ASSERT_TRUE(checker->IsReady());

    struct Vertex
    {
        float x, y;
        D3DCOLOR colour;
        float u, v, w;
    };
    // Direct3D's pixel centres lie half a pixel off the texels' corners.
    const Vertex vertices[4] = {{-0.5f, -0.5f, WHITE, 0, 0, 0},
                                {255.5f, -0.5f, WHITE, 1, 0, 0},
                                {-0.5f, 255.5f, WHITE, 0, 1, 0},
                                {255.5f, 255.5f, WHITE, 1, 1, 0}};
    Geometry quad;
    std::vector<std::uint32_t> texels;
    OnRenderThread([&](Renderer& renderer) {
        MakeQuad(renderer, quad,
                 {InputElementDesc::Make("POSITION", FLOAT2), InputElementDesc::Make("COLOR", COLOUR),
                  InputElementDesc::Make("TEXCOORD", FLOAT3)},
                 vertices, sizeof(vertices));
        TextureHolder* holder = NewTextureHolder();
        holder->SetTexture(checker, false, 0);
        Material* material = Matrices({{"WORLD", IDENTITY},
                                       {"PROJECTION", PixelProjection(float(m_settings.width),
                                                                      float(m_settings.height))}});
        AddItem(NewDraw(quad, gui, {material, holder}), *gui, 0);
    });
    OnRenderThread([&](Renderer& renderer) { texels = DrawList(renderer); });
    ASSERT_EQ(texels.size(), std::size_t(m_settings.width) * m_settings.height);
    EXPECT_EQ(At(texels, 0, 0), WHITE);
    EXPECT_EQ(At(texels, 32, 0), BLACK);
    EXPECT_EQ(At(texels, 0, 32), BLACK);
    EXPECT_EQ(At(texels, 63, 63), WHITE);
    EXPECT_EQ(At(texels, 300, 10), CLEAR);  // right of the quad
}

// Five "VertexColor" quads of one geometry group are drawn as one instanced draw, each at its instance's
// position.
TEST_P(RendererDrawGl, FiveInstancedQuadsAppearAtTheirInstancePositions)
{
    EffectCompiler* vertexColor = CompiledDemoEffect("VertexColor");
    ASSERT_TRUE(vertexColor->AllowsInstancing());
    struct Vertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    const Vertex vertices[4] = {{0, 0, 0, RED}, {20, 0, 0, RED}, {0, 20, 0, RED}, {20, 20, 0, RED}};
    Geometry quad;
    InstancePlacer* placer = new InstancePlacer();
    for (int i = 0; i < 5; ++i)
        placer->positions.push_back({20.0f + 50.0f * float(i), 100.0f});
    std::vector<std::uint32_t> texels;
    std::size_t draws = 0;
    OnRenderThread([&](Renderer& renderer) {
        MakeQuad(renderer, quad, {InputElementDesc::Make("POSITION", FLOAT3), InputElementDesc::Make("COLOR", COLOUR)},
                 vertices, sizeof(vertices));
        Material* material = Matrices(
            {{"VIEW", IDENTITY}, {"PROJECTION", PixelProjection(float(m_settings.width), float(m_settings.height))}});
        DrawGeometry& draw = NewDraw(quad, vertexColor, {material, placer});
        for (std::uint32_t i = 0; i < 5; ++i)
            AddItem(draw, *vertexColor, i);
    });
    OnRenderThread([&](Renderer& renderer) {
        const std::uint64_t before = renderer.GetDrawCount();
        texels = DrawList(renderer);
        draws = static_cast<std::size_t>(renderer.GetDrawCount() - before);
    });
    EXPECT_EQ(draws, 5u);  // one instanced draw counts its five instances
    EXPECT_EQ(vertexColor->InstancesWritten(), 5u);
    ASSERT_EQ(texels.size(), std::size_t(m_settings.width) * m_settings.height);
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        const std::uint32_t x = 20 + 50 * i;
        EXPECT_EQ(At(texels, x + 10, 110), RED) << i;
        EXPECT_EQ(At(texels, x + 30, 110), CLEAR) << i;  // between two quads
        EXPECT_EQ(At(texels, x + 10, 130), CLEAR) << i;  // below
    }
    EXPECT_EQ(At(texels, 10, 110), CLEAR);
}

// A fixture effect's colour comes from a material: changed between two frames, the drawn pixel changes (the
// Property's recorded block is recorded again, not replayed).
TEST_P(RendererDrawGl, ChangingAMaterialColourBetweenFramesChangesThePixel)
{
    const char* text = R"(float4x4 PROJECTION : PROJECTION;
float4 Colour : TINTCOLOUR;
vertexshader VS { in vec3 POSITION0; void main() { gl_Position = PROJECTION * vec4(POSITION0, 1.0); } }
pixelshader PS { out vec4 colour; void main() { colour = Colour; } }
technique Default { pass P { ZEnable = false; CullMode = None; VertexShader = VS; PixelShader = PS; } }
)";
    CookedEffect cooked{{}, "tint.fx", text};
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(WriteCookedEffect(cooked, bytes, error)) << error;
    EffectCompiler* tint = m_bucket->GetEffect("tint", nullptr, true);
    const float vertices[4][3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {64, 64, 0}};
    Geometry quad;
    Material* material = nullptr;
    OnRenderThread([&](Renderer& renderer) {
        ID3DXEffect* created = nullptr;
        ASSERT_EQ(D3DXCreateEffect(renderer.GetDevice(), bytes.data(), static_cast<UINT>(bytes.size()), nullptr,
                      nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &created, nullptr),
            D3D_OK);
        ASSERT_TRUE(tint->Setup(&renderer, created));
        MakeQuad(renderer, quad, {InputElementDesc::Make("POSITION", FLOAT3)}, vertices, sizeof(vertices));
        material = Matrices({{"PROJECTION", PixelProjection(float(m_settings.width), float(m_settings.height))}});
        ASSERT_TRUE(material->AddParameter(InputElementDesc::Make("TINTCOLOUR", 116)));
        const float red[4] = {1, 0, 0, 1};
        material->SetParameter("TINTCOLOUR", red, 1, 0);
        AddItem(NewDraw(quad, tint, {material}), *tint, 0);
    });
    ASSERT_NE(material, nullptr);
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> second;
    std::vector<std::uint32_t> third;
    OnRenderThread([&](Renderer& renderer) { first = DrawList(renderer); });
    OnRenderThread([&](Renderer& renderer) {
        const float green[4] = {0, 1, 0, 1};
        material->SetParameter("TINTCOLOUR", green, 1, 0);
        second = DrawList(renderer);
    });
    OnRenderThread([&](Renderer& renderer) { third = DrawList(renderer); });  // replayed unchanged
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(At(first, 32, 32), RED);
    EXPECT_EQ(At(second, 32, 32), GREEN);
    EXPECT_EQ(At(third, 32, 32), GREEN);
    EXPECT_EQ(At(second, 100, 32), CLEAR);
}

// Pixels are read from the gl backend only: the null device does not rasterise.
INSTANTIATE_TEST_SUITE_P(Gl, RendererDrawGl, testing::Values(false));
