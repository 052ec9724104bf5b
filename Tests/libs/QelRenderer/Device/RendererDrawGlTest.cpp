// Draw lists on the gl backend under SDL's offscreen driver, read back from the frame: the demo effects and the
// demo texture of the built Data folder, loaded through the renderer's threads, and a fixture effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Common/Math/LocalVector3.h"
#include "Common/Math/Matrix4.h"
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
#include "QelRenderer/Particles/ParticleSystem.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LineDrawer.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"
#include "Support/ImageCompare.h"
#include "libs/QelRenderer/DeviceThreadTest.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;
using ThreadsTest::WaitUntil;
using Math::Matrix4;

using namespace TestSupport::Colours;
constexpr D3DCOLOR CLEAR = BLUE;
constexpr std::int32_t FLOAT2 = 115;
constexpr std::int32_t FLOAT3 = 10115;
constexpr std::int32_t COLOUR = 32;
constexpr std::int32_t MATRIX = 20002;

constexpr Matrix4 IDENTITY{};

Matrix4 Translation(float x, float y, float z)
{
    Matrix4 matrix;
    matrix.m[0][3] = x;
    matrix.m[1][3] = y;
    matrix.m[2][3] = z;
    return matrix;
}

// From the back buffer's pixel coordinates to clip space.
Matrix4 PixelProjection(float width, float height)
{
    Matrix4 matrix = Translation(-1, 1, 0);
    matrix.m[0][0] = 2 / width;
    matrix.m[1][1] = -2 / height;
    return matrix;
}

// A right-handed view rotation looking along the direction: its rows are the camera's axes, x right, y up and z
// pointing back.
Matrix4 LookAt(Math::LocalVector3 direction, const Math::LocalVector3& up)
{
    Math::LocalVector3 z{-direction.x, -direction.y, -direction.z};
    z.Normalize();
    Math::LocalVector3 x = Math::Cross(up, z);
    x.Normalize();
    Math::LocalVector3 y = Math::Cross(z, x);
    y.Normalize();
    Matrix4 matrix;
    matrix.m[0] = {x.x, x.y, x.z, 0};
    matrix.m[1] = {y.x, y.y, y.z, 0};
    matrix.m[2] = {z.x, z.y, z.z, 0};
    return matrix;
}

// A centred perspective projection of the vertical field of view (degrees), mapping view depth near..far to 0..1.
Matrix4 Perspective(float aspect, float fieldOfView, float nearZ, float farZ)
{
    const float top = std::tan(fieldOfView * 3.14159265f / 360.0f) * nearZ;
    const float right = top * aspect;
    Matrix4 matrix;
    matrix.m[0][0] = nearZ / right;
    matrix.m[1][1] = nearZ / top;
    matrix.m[2][2] = farZ / (nearZ - farZ);
    matrix.m[2][3] = nearZ * farZ / (nearZ - farZ);
    matrix.m[3][2] = -1;
    matrix.m[3][3] = 0;
    return matrix;
}

// Writes each instance's WORLD into the instance stream: the matrix of the item's value word, as stored.
class InstancePlacer : public PropertyModifier
{
public:
    std::vector<Matrix4> worlds;

    bool WriteParameters(void*, const ParameterTarget& target, std::uintptr_t, std::uintptr_t) override
    {
        AddBufferCommand<InstancePlacer>(target.layout, &InstancePlacer::WriteWorld, 0, "WORLD", 64, 0);
        return false;
    }
    void WriteWorld(std::uint8_t* destination, std::uintptr_t context, std::uint32_t)
    {
        const DrawItem* item = QelRenderer::ParameterWriteContext::From(context)->item;
        const Matrix4& world = worlds.at(item->value);
        std::memcpy(destination, world.m.data(), sizeof(world.m));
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

    // An effect of the bucket made from the fixture text.
    EffectCompiler* FixtureEffect(const char* name, const char* text)
    {
        CookedEffect cooked{{}, std::string(name) + ".fx", text};
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(WriteCookedEffect(cooked, bytes, error)) << error;
        EffectCompiler* effect = m_bucket->GetEffect(name, nullptr, true);
        bool ready = false;
        OnRenderThread([&](Renderer& renderer) {
            ID3DXEffect* created = nullptr;
            ID3DXBuffer* errors = nullptr;
            const HRESULT result = D3DXCreateEffect(renderer.GetDevice(), bytes.data(), UINT(bytes.size()), nullptr,
                                                    nullptr, D3DXFX_NOT_CLONEABLE, nullptr, &created, &errors);
            if (errors != nullptr)
            {
                ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
                errors->Release();
            }
            ready = result == D3D_OK && effect->Setup(&renderer, created);
        });
        EXPECT_TRUE(ready) << name;
        return ready ? effect : nullptr;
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
    static Material* Matrices(const std::vector<std::pair<const char*, Matrix4>>& values)
    {
        Material* material = NewMaterial();
        for (const auto& [name, matrix] : values)
        {
            EXPECT_TRUE(material->AddParameter(InputElementDesc::Make(name, MATRIX)));
            material->SetParameter(name, matrix.m[0].data(), 1, 0);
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
    // The whole frame, against the reference drawn by Mesa's software renderer.
    EXPECT_TRUE(TestSupport::MatchesGolden(
        TestSupport::ImageFromArgb(texels, int(m_settings.width), int(m_settings.height)), "RendererDrawGl", "GuiQuad",
        {.channelThreshold = 2, .differingShare = 0.001}));
}

namespace
{
// A triangle's corners in back-buffer pixels, y down, with the CPU's clip-space w of each.
struct ScreenTriangle
{
    std::array<std::array<float, 2>, 3> corners{};
    std::array<float, 3> w{};
};

ScreenTriangle Project(const Matrix4& worldViewProjection, const std::array<Math::LocalVector3, 3>& corners,
                       float width, float height)
{
    ScreenTriangle screen;
    for (std::size_t i = 0; i < 3; ++i)
    {
        const std::array<float, 4> clip =
            Math::TransformVector4(worldViewProjection, {corners[i].x, corners[i].y, corners[i].z, 1.0f});
        screen.w[i] = clip[3];
        screen.corners[i] = {(clip[0] / clip[3] + 1.0f) * 0.5f * width, (1.0f - clip[1] / clip[3]) * 0.5f * height};
    }
    return screen;
}

// How far the point lies inside the triangle (negative: outside), in pixels: the least distance to its edges.
float Inside(const ScreenTriangle& triangle, float x, float y)
{
    const auto& c = triangle.corners;
    const float area = (c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[1][1] - c[0][1]) * (c[2][0] - c[0][0]);
    float least = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& a = c[i];
        const auto& b = c[(i + 1) % 3];
        const float edge = std::hypot(b[0] - a[0], b[1] - a[1]);
        const float cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        least = std::min(least, (area > 0 ? cross : -cross) / edge);
    }
    return least;
}
}

// The matrix convention end to end: triangles placed by a camera-relative translation, a look-at rotation and a
// perspective projection land on the pixels the same matrices give on the CPU, within one pixel, whether WORLD
// comes committed as a parameter (one item) or written into the instance stream (five items, one instanced draw).
TEST_P(RendererDrawGl, TrianglesLandWhereTheCpuProjectsThemWithWorldAsParameterOrAsInstanceData)
{
    EffectCompiler* vertexColor = CompiledDemoEffect("VertexColor");
    const float width = float(m_settings.width);
    const float height = float(m_settings.height);
    const Math::LocalVector3 camera{1.0f, 4.0f, 8.0f};
    const Math::LocalVector3 target{0.0f, 0.5f, 0.0f};
    const Matrix4 view = LookAt(target.Subtract(camera), {0.0f, 1.0f, 0.0f});
    const Matrix4 projection = Perspective(width / height, 60.0f, 1.0f, 100.0f);
    // Lopsided, so that a mirrored or transposed placement cannot fall on the same pixels.
    const std::array<Math::LocalVector3, 3> corners = {
        {{-0.8f, -0.5f, 0.3f}, {0.9f, -0.3f, -0.2f}, {0.1f, 1.1f, 0.0f}}};
    struct Vertex
    {
        float x, y, z;
        D3DCOLOR colour;
    };
    // The quad's fourth corner repeats the third: its second triangle has no area.
    const Vertex vertices[4] = {{corners[0].x, corners[0].y, corners[0].z, GREEN},
                                {corners[1].x, corners[1].y, corners[1].z, GREEN},
                                {corners[2].x, corners[2].y, corners[2].z, GREEN},
                                {corners[2].x, corners[2].y, corners[2].z, GREEN}};
    // Worlds relative to the camera, as the renderer writes them.
    const auto world = [&](float x, float y, float z) { return Translation(x - camera.x, y - camera.y, z - camera.z); };
    const std::vector<Matrix4> single = {world(0.5f, 0.3f, -1.0f)};
    std::vector<Matrix4> row;
    for (int i = 0; i < 5; ++i)
        row.push_back(world(-4.0f + 2.0f * float(i), 0.0f, 0.5f * float(i)));

    Geometry quad;
    OnRenderThread([&](Renderer& renderer) {
        MakeQuad(renderer, quad, {InputElementDesc::Make("POSITION", FLOAT3), InputElementDesc::Make("COLOR", COLOUR)},
                 vertices, sizeof(vertices));
    });
    for (const bool instanced : {false, true})
    {
        SCOPED_TRACE(instanced ? "WORLD as instance data" : "WORLD as a parameter");
        const std::vector<Matrix4>& worlds = instanced ? row : single;
        m_items.clear();
        m_nodes.clear();
        std::vector<std::uint32_t> texels;
        std::size_t drawCalls = 0;
        std::size_t instancesWritten = 0;
        OnRenderThread([&](Renderer& renderer) {
            if (instanced)
            {
                InstancePlacer* placer = new InstancePlacer();
                placer->worlds = worlds;
                DrawGeometry& draw =
                    NewDraw(quad, vertexColor, {Matrices({{"VIEW", view}, {"PROJECTION", projection}}), placer});
                for (std::uint32_t i = 0; i < worlds.size(); ++i)
                    AddItem(draw, *vertexColor, i);
            }
            else
            {
                AddItem(NewDraw(quad, vertexColor,
                                {Matrices({{"WORLD", worlds[0]}, {"VIEW", view}, {"PROJECTION", projection}})}),
                        *vertexColor, 0);
            }
            const std::uint64_t before = renderer.GetDrawCount();
            const std::uint32_t written = vertexColor->InstancesWritten();
            texels = DrawList(renderer);
            drawCalls = static_cast<std::size_t>(renderer.GetDrawCount() - before);
            instancesWritten = vertexColor->InstancesWritten() - written;
        });
        EXPECT_EQ(drawCalls, worlds.size());
        EXPECT_EQ(instancesWritten, instanced ? worlds.size() : 0u);
        ASSERT_EQ(texels.size(), std::size_t(m_settings.width) * m_settings.height);

        std::vector<ScreenTriangle> triangles;
        for (const Matrix4& placed : worlds)
        {
            const Matrix4 worldViewProjection = Math::MultiplyMatrix4(projection, Math::MultiplyMatrix4(view, placed));
            triangles.push_back(Project(worldViewProjection, corners, width, height));
            for (std::size_t i = 0; i < 3; ++i)  // wholly on the screen and in front of the camera
            {
                ASSERT_GT(triangles.back().w[i], 1.0f);
                ASSERT_GE(triangles.back().corners[i][0], 1.0f);
                ASSERT_LE(triangles.back().corners[i][0], width - 1.0f);
                ASSERT_GE(triangles.back().corners[i][1], 1.0f);
                ASSERT_LE(triangles.back().corners[i][1], height - 1.0f);
            }
        }
        // A pixel whose centre lies more than a pixel inside a triangle is drawn; one more than a pixel outside all
        // of them is not.
        std::size_t inside = 0;
        std::size_t wrong = 0;
        std::string first;
        for (std::uint32_t y = 0; y < m_settings.height; ++y)
        {
            for (std::uint32_t x = 0; x < m_settings.width; ++x)
            {
                float deepest = -std::numeric_limits<float>::max();
                for (const ScreenTriangle& triangle : triangles)
                    deepest = std::max(deepest, Inside(triangle, float(x) + 0.5f, float(y) + 0.5f));
                const std::uint32_t texel = At(texels, x, y);
                const bool bad = (deepest > 1.0f && texel != GREEN) || (deepest < -1.0f && texel != CLEAR);
                inside += deepest > 1.0f ? 1 : 0;
                if (bad && wrong++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
        EXPECT_GT(inside, 300u * worlds.size());  // big enough to be placed, not merely present
        EXPECT_EQ(wrong, 0u) << "first at " << first;
    }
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
        placer->worlds.push_back(Translation(20.0f + 50.0f * float(i), 100.0f, 0.0f));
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
vertexshader VS { in vec3 POSITION0; void main() { gl_Position = vec4(POSITION0, 1.0) * PROJECTION; } }
pixelshader PS { out vec4 colour; void main() { colour = Colour; } }
technique Default { pass P { ZEnable = false; CullMode = None; VertexShader = VS; PixelShader = PS; } }
)";
    EffectCompiler* tint = FixtureEffect("tint", text);
    ASSERT_NE(tint, nullptr);
    const float vertices[4][3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {64, 64, 0}};
    Geometry quad;
    Material* material = nullptr;
    OnRenderThread([&](Renderer& renderer) {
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

// A line drawer's quadruples of points become the instances of a fixture effect that spans a quad over each
// line's four points, in the colour the second point's z and w give: every line lands on its points' pixels.
TEST_P(RendererDrawGl, ALineDrawersLinesAppearWhereTheirPointsPlaceThem)
{
    // The default technique reads the instance data as parameters, which declares them for the instanced one.
    const char* text = R"(float4x4 PROJECTION : PROJECTION;
float4 PointA : POINTA < bool InstanceData = true; >;
float4 PointB : POINTB < bool InstanceData = true; >;
float2 Param : PARAM < bool InstanceData = true; >;
vertexshader VS { in vec3 POSITION0; out vec4 v_colour;
  void main() { int k = int(POSITION0.x + 0.5);
    vec2 p = k == 0 ? PointA.xy : k == 1 ? PointA.zw : k == 2 ? PointB.xy : PointB.zw;
    gl_Position = vec4(p, 0.0, 1.0) * PROJECTION; v_colour = vec4(Param, 0.0, 1.0); } }
vertexshader InstancedVS { in vec3 POSITION0; in vec4 TEXCOORD3; in vec4 TEXCOORD4; in vec2 TEXCOORD5; out vec4 v_colour;
  void main() { int k = int(POSITION0.x + 0.5);
    vec2 p = k == 0 ? TEXCOORD3.xy : k == 1 ? TEXCOORD3.zw : k == 2 ? TEXCOORD4.xy : TEXCOORD4.zw;
    gl_Position = vec4(p, 0.0, 1.0) * PROJECTION; v_colour = vec4(TEXCOORD5, 0.0, 1.0); } }
pixelshader PS { in vec4 v_colour; out vec4 colour; void main() { colour = v_colour; } }
technique Default { pass P { ZEnable = false; CullMode = None; VertexShader = VS; PixelShader = PS; } }
technique Instanced { pass P { ZEnable = false; CullMode = None; VertexShader = InstancedVS; PixelShader = PS; } }
)";
    EffectCompiler* lines = FixtureEffect("lines", text);
    ASSERT_NE(lines, nullptr);
    // The quad's corners name the point they take: top-left, top-right, bottom-left, bottom-right.
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    LineDrawer* drawer = new LineDrawer();
    // A red line 160 x 6 pixels from (40, 50) and a green one 6 x 140 from (250, 80).
    for (const LineDrawer::stPoint& point : std::initializer_list<LineDrawer::stPoint>{
             {40, 50, 0, 0}, {200, 50, 1, 0}, {40, 56, 0, 0}, {200, 56, 0, 0},
             {250, 80, 0, 0}, {256, 80, 0, 1}, {250, 220, 0, 0}, {256, 220, 0, 0}})
        drawer->Points().Append(point);
    for (std::uint16_t index = 0; index < 8; ++index)
        drawer->Indices().Append(index);
    Geometry quad;
    std::vector<std::uint32_t> texels;
    std::size_t drawn = 0;
    OnRenderThread([&](Renderer& renderer) {
        MakeQuad(renderer, quad, {InputElementDesc::Make("POSITION", FLOAT3)}, corners, sizeof(corners));
        Material* material =
            Matrices({{"PROJECTION", PixelProjection(float(m_settings.width), float(m_settings.height))}});
        AddItem(NewDraw(quad, lines, {material, drawer}), *lines, 0);
        const std::uint64_t before = renderer.GetDrawCount();
        texels = DrawList(renderer);
        drawn = static_cast<std::size_t>(renderer.GetDrawCount() - before);
    });
    EXPECT_EQ(drawn, 2u);  // one instanced draw of the two lines
    ASSERT_EQ(texels.size(), std::size_t(m_settings.width) * m_settings.height);
    const std::size_t red = std::size_t(std::count(texels.begin(), texels.end(), RED));
    const std::size_t green = std::size_t(std::count(texels.begin(), texels.end(), GREEN));
    EXPECT_EQ(red, 160u * 6u);
    EXPECT_EQ(green, 6u * 140u);
    EXPECT_EQ(red + green + std::size_t(std::count(texels.begin(), texels.end(), CLEAR)), texels.size());
    for (const auto& [x, y, colour] : std::initializer_list<std::tuple<std::uint32_t, std::uint32_t, D3DCOLOR>>{
             {40, 50, RED}, {199, 55, RED}, {39, 53, CLEAR}, {200, 53, CLEAR}, {120, 49, CLEAR}, {120, 56, CLEAR},
             {250, 80, GREEN}, {255, 219, GREEN}, {249, 150, CLEAR}, {256, 150, CLEAR}, {253, 79, CLEAR},
             {253, 220, CLEAR}})
        EXPECT_EQ(At(texels, x, y), colour) << x << ", " << y;
}

// An instanced particle system's sprites: spawned at their spawn points, then moved by the updates that run as
// the draw item is drawn, each frame's sprites are square where the records in the draw item's instance buffer
// place them, of the records' size.
TEST_P(RendererDrawGl, AParticleSystemsSpritesAppearWhereItsRecordsPlaceThem)
{
    const char* text = R"(float4x4 PROJECTION : PROJECTION;
float4 Position : PPOS < bool InstanceData = true; >;
float2 Param : PARAM < bool InstanceData = true; bool Float16 = true; >;
vertexshader VS { in vec3 POSITION0;
  void main() { gl_Position = vec4(Position.xy + POSITION0.xy * Param.x, 0.0, 1.0) * PROJECTION; } }
vertexshader InstancedVS { in vec3 POSITION0; in vec4 TEXCOORD3; in vec2 TEXCOORD4;
  void main() { gl_Position = vec4(TEXCOORD3.xy + POSITION0.xy * TEXCOORD4.x, 0.0, 1.0) * PROJECTION; } }
pixelshader PS { out vec4 colour; void main() { colour = vec4(1.0); } }
technique Default { pass P { ZEnable = false; CullMode = None; VertexShader = VS; PixelShader = PS; } }
technique Instanced { pass P { ZEnable = false; CullMode = None; VertexShader = InstancedVS; PixelShader = PS; } }
)";
    EffectCompiler* sprites = FixtureEffect("sprites", text);
    ASSERT_NE(sprites, nullptr);
    const float corners[4][3] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
    constexpr float SIZE = 16.0f;
    const std::vector<Math::LocalVector3> spawns = {{60, 60, 0}, {160, 120, 0}, {240, 180, 0}};
    // One sprite per spawn point, 16 pixels wide, moving right at 60 pixels a second for ten seconds.
    ParticleSystem* system = new ParticleSystem();
    for (const Math::LocalVector3& point : spawns)
        system->spawnPoints.Append(point);
    system->lifetime = {10.0f, 0.0f};
    system->size = {SIZE, 0.0f};
    system->speed = {60.0f, 0.0f};
    system->polar = {1.5707964f, 0.0f};
    system->azimuth = {0.0f, 0.0f};
    system->shrinkOut = {0.0f, 0.0f};
    system->rate = {1.0f, 0.0f};
    Geometry quad;
    OnRenderThread([&](Renderer& renderer) {
        MakeQuad(renderer, quad, {InputElementDesc::Make("POSITION", FLOAT3)}, corners, sizeof(corners));
        Material* material =
            Matrices({{"PROJECTION", PixelProjection(float(m_settings.width), float(m_settings.height))}});
        DrawGeometry& draw = NewDraw(quad, sprites, {material, system});
        draw.GetProperty().SetInstanceCount(0);  // no particle yet
        AddItem(draw, *sprites, 0);
    });
    BufferReference* records = m_draws.back().GetProperty().GetBuffer(2);
    ASSERT_NE(records, nullptr);
    for (const int frames : {1, 20})
    {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        std::vector<std::uint32_t> texels;
        std::vector<std::array<float, 2>> placed;
        for (int frame = 0; frame < frames; ++frame)
        {
            OnRenderThread([&](Renderer& renderer) {
                texels = DrawList(renderer);
                if (frame + 1 < frames)
                    return;
                std::uint32_t size = 0;
                const std::uint32_t offset = records->GetElementOffset("PPOS", &size, false);
                LockedBuffer locked;
                ASSERT_TRUE(renderer.LockBuffer(records, 0, 0, 0, nullptr, true, false, &locked));
                for (std::uint32_t i = 0; i < m_draws.back().GetProperty().GetInstanceCount(); ++i)
                {
                    std::array<float, 2> xy;
                    std::memcpy(xy.data(), locked.data + std::size_t(i) * records->GetStride() + offset, 8);
                    placed.push_back(xy);
                }
                renderer.UnlockBuffer(records, 0, 0);
            });
        }
        ASSERT_EQ(placed.size(), spawns.size());
        ASSERT_EQ(texels.size(), std::size_t(m_settings.width) * m_settings.height);
        for (std::size_t i = 0; i < placed.size(); ++i)
        {
            SCOPED_TRACE(i);
            const float moved = placed[i][0] - spawns[i].x;
            if (frames == 1)
                EXPECT_EQ(moved, 0.0f);
            else
                EXPECT_GT(moved, 5.0f);
            EXPECT_FLOAT_EQ(placed[i][1], spawns[i].y);
            // Pixels whose centres lie a pixel inside the square are drawn; those a pixel outside are not.
            const float half = SIZE / 2.0f;
            for (float dy : {-half + 1.0f, 0.0f, half - 1.5f})
                for (float dx : {-half + 1.0f, 0.0f, half - 1.5f})
                    EXPECT_EQ(At(texels, std::uint32_t(placed[i][0] + dx), std::uint32_t(placed[i][1] + dy)), WHITE)
                        << dx << ", " << dy;
            for (const auto& [dx, dy] : std::initializer_list<std::pair<float, float>>{
                     {-half - 1.5f, 0.0f}, {half + 1.0f, 0.0f}, {0.0f, -half - 1.5f}, {0.0f, half + 1.0f}})
                EXPECT_EQ(At(texels, std::uint32_t(placed[i][0] + dx), std::uint32_t(placed[i][1] + dy)), CLEAR)
                    << dx << ", " << dy;
        }
        EXPECT_EQ(std::size_t(std::count(texels.begin(), texels.end(), WHITE)), std::size_t(SIZE * SIZE) * spawns.size());
    }
}

// The props' effect compiles with both of its techniques, WORLD coming per instance in the instanced one.
TEST_P(RendererDrawGl, TheUnifiedShaderCompilesWithItsDefaultAndInstancedTechniques)
{
    EffectCompiler* unified = CompiledDemoEffect("UnifiedShader");
    ASSERT_NE(unified->GetEffect(), nullptr);
    EXPECT_NE(unified->GetTechniqueSlot(EffectCompiler::KIND_DEFAULT).technique, nullptr);
    EXPECT_NE(unified->GetTechniqueSlot(EffectCompiler::KIND_INSTANCED).technique, nullptr);
    ASSERT_NE(unified->GetInstanceLayout(), nullptr);
    std::uint32_t size = 0;
    unified->GetInstanceLayout()->GetOffset("WORLD", &size, false);
    EXPECT_EQ(size, 64u);
}

// Pixels are read from the gl backend only: the null device does not rasterise.
INSTANTIATE_TEST_SUITE_P(Gl, RendererDrawGl, testing::Values(false));
