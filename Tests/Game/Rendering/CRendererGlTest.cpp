#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Config/CGameConfig.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CCSMContext.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"
#include "Support/ScopedWorkingFolder.h"
#include "Game/Rendering/GlFrameSupport.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"
#include "Support/Waits.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace RendererFrameGlTests
{
constexpr std::uint32_t WIDTH = 160;
constexpr std::uint32_t HEIGHT = 120;
// The quad's texture, in bytes: (0.6, 0.4, 0.2), dim enough (at most 0.8) to raise no glow.
constexpr std::uint8_t ALBEDO[3] = {153, 102, 51};
// What the sky fills where nothing is drawn.
const float SKY[3] = {0.2f, 0.4f, 0.6f};
// Rounding of 8-bit targets and the 16-bit light target on the way.
constexpr int TOLERANCE = 2;
// The quad's own light in "UnifiedShader": 0.25 + 0.75 * max(dot(n, l), 0) with l = (0.4, 0.3, 1) / |(0.4, 0.3, 1)|
// and the quad's normal (0, -1, 0) turned from it, its ambient floor alone.
constexpr float OWN_LIGHT = 0.25f;

std::filesystem::path BuildFolder()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

// The world as the frame sees it: its octree, and the sky colour the post-effect pass takes each frame. The sun
// reaches the frame material through the world's light operations, which the deferred test stands in for.
class OctreeWorld : public IRenderWorld
{
public:
    QelRenderer::LOctreeRoot* GetOctree() const override { return octree; }
    QelRenderer::Bucket* GetBucket() const override { return nullptr; }
    std::int32_t GetDisplayMode() const override { return 0; }
    void SetFogChanged() override {}
    void GetSkyColor(float out[3]) const override { std::copy(SKY, SKY + 3, out); }
    void GetSunColor(float out[3]) const override { std::fill(out, out + 3, 0.0f); }
    void GetShadowColor(float out[3]) const override { std::fill(out, out + 3, 0.0f); }
    void GetLightDirection(float out[3]) const override { std::copy(light, light + 3, out); }
    CWater* GetWater() const override { return nullptr; }
    std::uint32_t GetTerrainWidth() const override { return 0; }
    std::uint32_t GetTerrainDepth() const override { return 0; }
    float GetTerrainHeight(float, float) const override { return 0.0f; }
    const QelRenderer::Property* GetWaterMaterialProperty(std::int32_t) override { return nullptr; }
    QelRenderer::Geometry* CreateQuadMesh() override { return nullptr; }
    GrassField* GetGrass() const override { return nullptr; }
    // One unit that sees the whole field: neither fog of war lies over the picture.
    void GetFogRect(float out[4]) const override
    {
        out[0] = out[1] = -16.0f;
        out[2] = out[3] = 16.0f;
    }
    const FogCircle* GetFogCircles() const override { return &SEES_ALL; }
    std::uint32_t GetFogCircleCount() const override { return 1; }
    bool IsFogChanged() const override { return fogChanged; }
    void ClearFogChanged() override { fogChanged = false; }
    QelRenderer::LOctreeRoot* octree = nullptr;
    float light[3] = {0.0f, 0.0f, 0.0f};  // toward the sun, for the shadow cascades
    bool fogChanged = true;
    static constexpr FogCircle SEES_ALL{0.0f, 0.0f, 100.0f};
};

using CameraHost = RenderingTest::CameraHost;

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

void ExpectNear(const Rgb& seen, const Rgb& expected, const char* where)
{
    EXPECT_NEAR(seen.r, expected.r, TOLERANCE) << where;
    EXPECT_NEAR(seen.g, expected.g, TOLERANCE) << where;
    EXPECT_NEAR(seen.b, expected.b, TOLERANCE) << where;
}

Rgb Scaled(const std::uint8_t bytes[3], float factor)
{
    const auto channel = [&](std::uint8_t byte) { return static_cast<int>(byte * factor + 0.5f); };
    return {channel(bytes[0]), channel(bytes[1]), channel(bytes[2])};
}

Rgb ToBytes(const float colour[3])
{
    const auto channel = [](float value) { return static_cast<int>(value * 255.0f + 0.5f); };
    return {channel(colour[0]), channel(colour[1]), channel(colour[2])};
}

// The renderer owner's whole frame on the gl backend under SDL's offscreen driver: a "UnifiedShader" quad Link in
// the world's octree, seen square on by a placed camera; skipped only without an OpenGL 3.3 core context.
class RendererFrameGl : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = TestSupport::GlUnavailable())
            GTEST_SKIP() << *why;
        m_savedVideo = CGameConfig::Get().m_video;
        m_folder.emplace(BuildFolder().string());
        m_camera = QelRenderer::Camera::Create();
        m_camera->AddRef();
        m_camera->SetAspect(float(WIDTH) / float(HEIGHT));
        m_camera->SetClipRange(0.5f, 1000.0f, false, true);
        m_visitor.SetPosition(Math::FixedVector3::FromLocal({0.0f, -10.0f, 0.0f}));
        m_visitor.SetTarget(Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f}));
        m_host.camera = m_camera;
        m_host.visitor = &m_visitor;
        m_world.octree = m_octree.get();
    }

    void TearDown() override
    {
        ReleaseScene();
        if (m_camera != nullptr)
            m_camera->Release();
        if (m_folder)
            CGameConfig::Get().m_video = m_savedVideo;
        TestSupport::KeepGlDriverLoaded();
    }

    void ReleaseScene()
    {
        if (m_renderer != nullptr && m_renderer->GetRenderThread() != nullptr && m_link != nullptr)
        {
            std::vector<QelRenderer::Link*> links = {m_link};
            for (QelRenderer::Link* other : {m_occluder, m_lightLink})
                if (other != nullptr)
                    links.push_back(other);
            m_renderer->GetRenderThread()->PostDeleteOctree(m_octree.release(), std::move(links), false);
            m_renderer->FlushWorkers();
            Frame();
        }
        m_renderer.reset();
    }

    void Start(bool deferred, bool softShadow = false)
    {
        CGameConfig::Get().m_video.deferred = deferred;
        CGameConfig::Get().m_video.softShadow = softShadow;
        if (softShadow)
        {
            // The game's effects are cooked for the define sets of the shipped presets: soft shadows come with
            // the highest one's qualities.
            CGameConfig::Get().m_video.groundQuality = 2;
            CGameConfig::Get().m_video.textureQuality = 2;
            CGameConfig::Get().m_video.landscapeQuality = 1;
        }
        CGameConfig::Get().m_video.fxaa = false;
        m_renderer = std::make_unique<CRenderer>([](const char*) {});
        m_renderer->SetHost(&m_host);
        m_renderer->SetWorld(&m_world);
        std::uint32_t width = WIDTH;
        std::uint32_t height = HEIGHT;
        ASSERT_TRUE(m_renderer->Init(&width, &height, 0, nullptr, false, false, false));
        ASSERT_EQ(width, WIDTH);
        m_renderer->CreateRenderContexts();
        ASSERT_NE(m_renderer->GetDeferred(), nullptr);
        ASSERT_NE(m_renderer->GetPostEffects(), nullptr);
        AddQuadLink();
    }

    // The sun of the deferred tests: ambient 0.2, light 0.8 from (0, -0.5, 0.866).
    void LightBySun()
    {
        QelRenderer::Material* frame = m_renderer->GetFrameMaterial();
        const float shadowColour[3] = {0.2f, 0.2f, 0.2f};
        const float sun[4] = {0.8f, 0.8f, 0.8f, 0.1f};
        const float direction[3] = {0.0f, -0.5f, 0.8660254f};
        SetMaterialFloat3(shadowColour, frame, "SHADOWCOLOR");
        SetMaterialFloat4(sun, frame, "SUNCOLOR");
        SetMaterialFloat3(direction, frame, "LIGHTDIRECTION");
    }

    // A square of side 4 standing in the plane y = 0, facing the camera (normal -y), in the albedo colour.
    void AddQuadLink()
    {
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        QelRenderer::Bucket* bucket = thread->GetDefaultBucket();
        QelRenderer::TextureDesc desc;
        desc.SetPath(bucket->CopyString("TestAlbedo"));
        desc.SetName(bucket->CopyString("DIFFUSE"));
        m_albedo = bucket->CreateTexture(desc, 21, 4, 4, 1, false, false, false, false, false, false, false);
        ASSERT_NE(m_albedo, nullptr);
        m_albedo->m_buffer->m_usage =
            QelRenderer::BufferReference::USAGE_TEXTURE | QelRenderer::BufferReference::USAGE_TEXTURE_2D;
        QelRenderer::BufferUpdate* texels = QelRenderer::RenderThread::NewBufferUpdate(m_albedo->m_buffer, 0, 0, 0, 0);
        ASSERT_NE(texels, nullptr);
        ASSERT_EQ(texels->size, 64);
        for (int i = 0; i < 16; ++i)
        {
            const std::uint8_t bgra[4] = {ALBEDO[2], ALBEDO[1], ALBEDO[0], 255};
            std::memcpy(texels->data + i * 4, bgra, 4);
        }
        thread->PostUpdateBuffer(texels, true);

        const QelRenderer::InputElementDesc layout[3] = {
            QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
            QelRenderer::InputElementDesc::Make("NORMAL", QelRenderer::FORMAT_FLOAT3),
            QelRenderer::InputElementDesc::Make("TEXCOORD0", 115),
        };
        QelRenderer::Geometry* geometry = bucket->CreateIndexedGeometry(layout, 3, 4, 2, false);
        ASSERT_NE(geometry, nullptr);
        const float vertices[4][8] = {
            {-2.0f, 0.0f, -2.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f},
            {2.0f, 0.0f, -2.0f, 0.0f, -1.0f, 0.0f, 1.0f, 1.0f},
            {2.0f, 0.0f, 2.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f},
            {-2.0f, 0.0f, 2.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f},
        };
        const std::uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
        QelRenderer::BufferUpdate* vertexUpdate = thread->NewStreamUpdate(geometry, 0, 0, 0);
        QelRenderer::BufferUpdate* indexUpdate = thread->NewStreamUpdate(geometry, 1, 0, 0);
        ASSERT_TRUE(vertexUpdate != nullptr && indexUpdate != nullptr);
        ASSERT_EQ(static_cast<std::size_t>(vertexUpdate->size), sizeof(vertices));
        std::memcpy(vertexUpdate->data, vertices, sizeof(vertices));
        std::memcpy(indexUpdate->data, indices, sizeof(indices));
        thread->PostUpdateBuffer(vertexUpdate, true);
        thread->PostUpdateBuffer(indexUpdate, true);
        geometry->SetRadius(3.0f);
        m_geometry = geometry;
        // A level's items take part in the z pre-pass and the G-buffer only; a prop's items come with every step
        // bit but the outline's (the hover sets it), and their effect decides.
        if (m_everyStep)
        {
            std::vector<std::uint32_t> steps;
            for (std::uint32_t bit = 0; bit < 32; ++bit)
                if (bit != CForwardAlphaContext::OUTLINE_ID)
                    steps.push_back(bit);
            AddQuadEntry({0.0f, 0.0f, 0.0f}, steps, m_draw, m_link);
        }
        else
            AddQuadEntry({0.0f, 0.0f, 0.0f}, {CDeferredContext::ZPREPASS_ID, CDeferredContext::DEFERRED_ID}, m_draw,
                         m_link);
    }

    // Another Link of the quad at the position, drawn only in the given steps.
    void AddQuadEntry(const Math::LocalVector3& position, const std::vector<std::uint32_t>& steps,
                      QelRenderer::DrawGeometry*& outDraw, QelRenderer::Link*& outLink)
    {
        QelRenderer::Bucket* bucket = m_renderer->GetRenderThread()->GetDefaultBucket();
        QelRenderer::Property property;
        QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
        ASSERT_NE(holder, nullptr);
        holder->SetTexture(m_albedo, false, 0);
        property.AttachModifier(holder);
        for (std::uint32_t bit = 0; bit < 32; ++bit)
            property.ClearStepBit(bit);
        for (std::uint32_t bit : steps)
            property.SetStepBit(bit);
        outDraw = bucket->CreateDrawGeometry(m_geometry, bucket->GetEffect("UnifiedShader", nullptr, false), &property);
        ASSERT_NE(outDraw, nullptr);
        AddLinkOf(outDraw, position, outLink);
    }

    // A loaded Link of the octree at the position with the one draw entry.
    void AddLinkOf(QelRenderer::DrawGeometry* draw, const Math::LocalVector3& position, QelRenderer::Link*& outLink)
    {
        outLink = m_octree->CreateLink();
        ASSERT_NE(outLink, nullptr);
        outLink->ClearFlags(QelRenderer::Link::FLAG_NOT_LOADED);
        QelRenderer::Node entry;
        entry.drawGeometry = draw;
        m_octree->Lock();
        outLink->AddDrawEntry(entry);
        m_octree->Unlock();
        outLink->SetPosition(Math::FixedVector3::FromLocal(position));
    }

    // A light point whose volume is the quad itself, taken by the light step alone: PLIGHT_COLOR holds red, blue,
    // green and intensity, as the level's light points give it.
    void AddLightOverTheQuad(const Math::LocalVector3& at, const float colour[4], float radius)
    {
        QelRenderer::Bucket* bucket = m_renderer->GetRenderThread()->GetDefaultBucket();
        QelRenderer::Material* material = QelRenderer::NewMaterial();
        ASSERT_NE(material, nullptr);
        const QelRenderer::InputElementDesc declaration[3] = {
            QelRenderer::InputElementDesc::Make("PLIGHT_COLOR", 116),
            QelRenderer::InputElementDesc::Make("PLIGHT_POS", QelRenderer::FORMAT_FLOAT3),
            QelRenderer::InputElementDesc::Make("PLIGHT_SIZE", 114),
        };
        ASSERT_TRUE(material->DeclareParameters(declaration, 3));
        const float position[3] = {at.x, at.y, at.z};
        SetMaterialFloat4(colour, material, "PLIGHT_COLOR");
        SetMaterialFloat3(position, material, "PLIGHT_POS");
        SetMaterialFloat(radius, material, "PLIGHT_SIZE");
        QelRenderer::Property property;
        property.AttachModifier(material);
        for (const CDeferredContext::Target target : {CDeferredContext::TARGET_DEPTH, CDeferredContext::TARGET_NORMAL})
        {
            QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
            ASSERT_NE(holder, nullptr);
            holder->SetTexture(m_renderer->GetDeferred()->GetTarget(target), false, 0);
            property.AttachModifier(holder);
        }
        for (std::uint32_t bit = 0; bit < 32; ++bit)
            property.ClearStepBit(bit);
        property.SetStepBit(CDeferredContext::LIGHT_ID);
        // The item's own buffers carry the material's values to its effect.
        ASSERT_TRUE(property.BuildParameterBuffers(*bucket));
        QelRenderer::DrawGeometry* draw =
            bucket->CreateDrawGeometry(m_geometry, bucket->GetEffect("LightPoint", nullptr, false), &property);
        ASSERT_NE(draw, nullptr);
        AddLinkOf(draw, {0.0f, 0.0f, 0.0f}, m_lightLink);
    }

    // The quad as a prop (every step bit but the outline's) with a red light point of radius 4 one unit in front of
    // it, drawn until the light's effect, which loads once its item first needs it, is in.
    void StartPropUnderRedLight(bool deferred)
    {
        m_everyStep = true;
        Start(deferred);
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        AddLightOverTheQuad({0.0f, -1.0f, 0.0f}, red, 4.0f);
        QelRenderer::EffectCompiler* light =
            m_renderer->GetRenderThread()->GetDefaultBucket()->GetEffect("LightPoint", nullptr, false);
        ASSERT_NE(light, nullptr);
        ASSERT_TRUE(RenderUntilReady([&] { return light->GetEffect() != nullptr; }));
    }

    // An empty frame; waits for the render thread to run everything posted so far.
    bool Frame()
    {
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostBeginScene(0.016f, 0.016f);
        thread->PostEndScene(false);
        return ThreadsTest::WaitUntil(
            [&] {
                return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
                       !QelRenderer::RenderThread::IsEndScenePending();
            },
            "the end of an empty frame");
    }

    // Frames until every file the frame draws with has arrived (and alsoReady holds, when given), then a few more.
    bool RenderUntilReady(const std::function<bool()>& alsoReady = {})
    {
        const CDeferredContext* deferred = m_renderer->GetDeferred();
        TestSupport::HangDeadline deadline("the quad's files and effects to be ready");
        int readyFrames = 0;
        while (readyFrames < 4 && !deadline.Passed())
        {
            // Time stands while files load, so the frame drawn does not follow how long they took.
            m_renderer->Render(m_renderer->IsLoadingFinished() ? Common::Dt(16) : Common::Dt(0));
            if (!Frame())
                return false;
            const bool ready = m_renderer->IsLoadingFinished() && m_albedo->IsReady() &&
                               m_draw->GetProperty().AreTexturesReady() &&
                               deferred->GetSceneQuad()->draw->GetProperty().AreTexturesReady() &&
                               (!alsoReady || alsoReady());
            readyFrames = ready ? readyFrames + 1 : 0;
        }
        return readyFrames >= 4;
    }

    // Deferred shading in the sun toward (0, -0.5, 0.866) with SHADOWCOLOR 0.2 and SUNCOLOR 0.8, the camera 15 back
    // from the quad, so its centre lies inside the first cascade (10 to about 24 from the camera).
    void StartInTheSun(bool softShadow)
    {
        m_visitor.SetPosition(Math::FixedVector3::FromLocal({0.0f, -15.0f, 0.0f}));
        const float direction[3] = {0.0f, -0.5f, 0.8660254f};
        std::copy(direction, direction + 3, m_world.light);
        Start(true, softShadow);
        if (HasFatalFailure())
            return;
        LightBySun();
    }

    // The quad again at the position, drawn only by the shadow cascades; frames until they draw it.
    bool AddOccluderAndRender(const Math::LocalVector3& position)
    {
        AddQuadEntry(position, {CCSMContext::SHADOW_DEPTH_ID}, m_occluderDraw, m_occluder);
        // The cascades' effect loads once an item first needs it, a few frames after the quad appears.
        QelRenderer::EffectCompiler* depth =
            m_renderer->GetRenderThread()->GetDefaultBucket()->GetEffect("Depth", nullptr, false);
        return depth != nullptr && RenderUntilReady([&] { return depth->GetEffect() != nullptr; });
    }

    // The back buffer as the deferred pass presents the last frame's final scene, read on the render thread.
    std::vector<std::uint32_t> ReadBackBuffer(std::uint32_t width, std::uint32_t height)
    {
        return RenderingTest::ReadPresentedBackBuffer(*m_renderer, m_trace, width, height);
    }

    static Rgb At(const std::vector<std::uint32_t>& texels, std::uint32_t width, std::uint32_t x, std::uint32_t y)
    {
        const std::uint32_t argb = texels[std::size_t(y) * width + x];
        return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
    }

    // The centre shows the quad, the corners the sky.
    void ExpectPicture(std::uint32_t width, std::uint32_t height, const Rgb& centre)
    {
        const std::vector<std::uint32_t> texels = ReadBackBuffer(width, height);
        ASSERT_EQ(texels.size(), std::size_t(width) * height);
        ExpectNear(At(texels, width, width / 2, height / 2), centre, "centre");
        ExpectNear(At(texels, width, 2, 2), ToBytes(SKY), "top left");
        ExpectNear(At(texels, width, width - 3, height - 3), ToBytes(SKY), "bottom right");
    }

    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    ConfigVideo m_savedVideo;
    ThreadsTest::Trace m_trace;
    std::unique_ptr<QelRenderer::LOctreeRoot> m_octree = std::make_unique<QelRenderer::LOctreeRoot>(512.0f, 6);
    QelRenderer::Camera* m_camera = nullptr;
    QelRenderer::CameraPositionVisitor m_visitor;
    OctreeWorld m_world;
    CameraHost m_host;
    std::unique_ptr<CRenderer> m_renderer;
    QelRenderer::Texture* m_albedo = nullptr;
    QelRenderer::Geometry* m_geometry = nullptr;
    QelRenderer::DrawGeometry* m_draw = nullptr;
    QelRenderer::Link* m_link = nullptr;
    QelRenderer::DrawGeometry* m_occluderDraw = nullptr;
    QelRenderer::Link* m_occluder = nullptr;
    QelRenderer::Link* m_lightLink = nullptr;
    bool m_everyStep = false;  // set before Start: the quad keeps every step bit
};

// Deferred shading off: no light step follows, so the G-buffer step draws the quad with its effect's own light
// and that colour composes as it is (tone mapping exposure / white = 1, identity colour transforms, no pause), the
// post pass adds no sky where the quad covers and no glow below 0.8, and GAMMA 1.0 presents it as it is.
TEST_F(RendererFrameGl, WithoutDeferredShadingTheCentreIsTheQuadInItsOwnLightAndACornerTheSky)
{
    Start(false);
    ASSERT_TRUE(RenderUntilReady());
    ExpectPicture(WIDTH, HEIGHT, Scaled(ALBEDO, OWN_LIGHT));

    // A device reset to another size: every target follows, the picture stays.
    m_renderer->GetRenderThread()->PostUpdateDevice(200, 100, 2, 2);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(RenderUntilReady());
    ASSERT_EQ(m_renderer->GetWidth(), 200u);
    ExpectPicture(200, 100, Scaled(ALBEDO, OWN_LIGHT));
}

// The first run's drawing test on a real device: 1500 quads over 1024 x 1024 take a measurable time, and the
// frames go on drawing the picture after it.
TEST_F(RendererFrameGl, TheBandwidthTestMeasuresATimeAndTheFrameGoesOn)
{
    Start(false);
    EXPECT_GT(m_renderer->RunBandwidthTest(), 0u);
    ASSERT_TRUE(RenderUntilReady());
    ExpectPicture(WIDTH, HEIGHT, Scaled(ALBEDO, OWN_LIGHT));
}

// Deferred shading on: lit = albedo * (SHADOWCOLOR + SUNCOLOR * max(dot(n, l), 0) * shadow), l pointing toward
// the sun, with nothing in the cascades to shadow it, n = (0, -1, 0) and l = (0, -0.5, 0.866): 0.2 + 0.8 * 0.5 =
// 0.6 of the albedo.
TEST_F(RendererFrameGl, WithDeferredShadingTheSunLightsTheCentre)
{
    Start(true);
    LightBySun();
    ASSERT_TRUE(RenderUntilReady());
    ExpectPicture(WIDTH, HEIGHT, Scaled(ALBEDO, 0.6f));

    m_renderer->GetRenderThread()->PostUpdateDevice(200, 100, 2, 2);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(RenderUntilReady());
    ExpectPicture(200, 100, Scaled(ALBEDO, 0.6f));
}

// The sun's shadow: a second quad that only the shadow cascades draw stands between the first quad and the sun, so
// the sun's light leaves the centre and only SHADOWCOLOR remains, 0.2 of the albedo.
TEST_F(RendererFrameGl, WithDeferredShadingAQuadTowardTheSunShadowsTheCentre)
{
    StartInTheSun(false);
    ASSERT_TRUE(RenderUntilReady());
    ExpectPicture(WIDTH, HEIGHT, Scaled(ALBEDO, 0.6f));

    // 4 along the light from the centre: (0, -2, 3.46), the occluder's square spans x and z 2 each way.
    ASSERT_TRUE(AddOccluderAndRender({0.0f, -2.0f, 3.4641016f}));
    ExpectPicture(WIDTH, HEIGHT, Scaled(ALBEDO, 0.2f));
}

// The receivers' cascade matrices follow the cascade cameras: first seen from 6 to the side (the occluder inside
// the first cascade, so the cascades draw it), then from straight in front, the centre lies in the shadow. Matrices
// kept from the first frames would look the centre up 6 beside the occluder's shadow, where the sun reaches.
TEST_F(RendererFrameGl, AfterTheCameraMovesTheSunsShadowStaysUnderItsOccluder)
{
    StartInTheSun(false);
    m_visitor.SetPosition(Math::FixedVector3::FromLocal({6.0f, -15.0f, 0.0f}));
    m_visitor.SetTarget(Math::FixedVector3::FromLocal({6.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(AddOccluderAndRender({0.0f, -2.0f, 3.4641016f}));

    m_visitor.SetPosition(Math::FixedVector3::FromLocal({0.0f, -15.0f, 0.0f}));
    m_visitor.SetTarget(Math::FixedVector3::FromLocal({0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(RenderUntilReady());
    ExpectPicture(WIDTH, HEIGHT, Scaled(ALBEDO, 0.2f));
}

// A shadow edge across the quad: the occluder of the test above, moved 2 along x, shadows the quad's right half,
// so the centre row steps from lit (0.6 of the albedo) to shadowed (0.2) at the middle column. Returns how many of
// that row's pixels on the quad lie clearly between the two levels, after checking that its ends keep them.
class RendererShadowEdgeGl : public RendererFrameGl
{
protected:
    int PixelsBetweenLitAndShadowed(bool softShadow)
    {
        StartInTheSun(softShadow);
        if (HasFatalFailure())
            return -1;
        EXPECT_EQ(m_renderer->GetDeferred()->GetPassStep(CDeferredContext::STEP_SOFT_SHADOW) != nullptr, softShadow);
        // Taps 2 % of the width apart (3.2 pixels here), so the blur spans several pixels of this small picture.
        m_renderer->SetBlur(0.02f, 1.0f);
        if (!AddOccluderAndRender({2.0f, -2.0f, 3.4641016f}))
        {
            ADD_FAILURE() << "the frame never got ready";
            return -1;
        }
        const std::vector<std::uint32_t> texels = ReadBackBuffer(WIDTH, HEIGHT);
        EXPECT_EQ(texels.size(), std::size_t(WIDTH) * HEIGHT);
        if (texels.size() != std::size_t(WIDTH) * HEIGHT)
            return -1;
        const int lit = Scaled(ALBEDO, 0.6f).r;
        const int shadowed = Scaled(ALBEDO, 0.2f).r;
        const Rgb sky = ToBytes(SKY);
        // The quad's columns on the centre row: those that do not show the sky.
        const std::uint32_t y = HEIGHT / 2;
        std::uint32_t first = WIDTH;
        std::uint32_t last = 0;
        for (std::uint32_t x = 0; x < WIDTH; ++x)
        {
            if (std::abs(At(texels, WIDTH, x, y).b - sky.b) > 2 * TOLERANCE)
            {
                first = std::min(first, x);
                last = x;
            }
        }
        EXPECT_LT(first + 20, last) << "the quad is too narrow on the row";
        if (first + 20 >= last)
            return -1;
        // Away from the edge the levels stay as they are: the blur's weights add up to one.
        EXPECT_NEAR(At(texels, WIDTH, first + 2, y).r, lit, TOLERANCE);
        EXPECT_NEAR(At(texels, WIDTH, last - 2, y).r, shadowed, TOLERANCE);
        int between = 0;
        int previous = 255;
        for (std::uint32_t x = first + 2; x <= last - 2; ++x)
        {
            const int red = At(texels, WIDTH, x, y).r;
            EXPECT_LE(red, previous + TOLERANCE) << "the row brightens again at column " << x;
            previous = red;
            if (red > shadowed + 3 * TOLERANCE && red < lit - 3 * TOLERANCE)
                ++between;
        }
        return between;
    }
};

// Without soft shadows the sun's own lookup makes a step: at most a pixel or two of its four cascade texels'
// mix lies between the levels.
TEST_F(RendererShadowEdgeGl, WithoutSoftShadowsAShadowEdgeIsAStep)
{
    const int between = PixelsBetweenLitAndShadowed(false);
    ASSERT_GE(between, 0);
    EXPECT_LE(between, 2);
}

// Soft shadows: the shadow mask is blurred before the sun reads it, so the same edge becomes a ramp several pixels
// wide (about four taps' spacing).
TEST_F(RendererShadowEdgeGl, WithSoftShadowsAShadowEdgeIsAGradient)
{
    const int between = PixelsBetweenLitAndShadowed(true);
    ASSERT_GE(between, 0);
    EXPECT_GE(between, 4);
}

// The quad in every step but the outline, as a prop's items come, with a red light point 1 in front of it (radius
// 4: at the centre (1 - 1/4)^2 = 0.5625 of its colour, facing it square on), and no sun. Without deferred shading
// there is no light step: the prop shows in its effect's own light, never its bare albedo, and the light point adds
// nothing.
TEST_F(RendererFrameGl, WithoutDeferredShadingAPropIsInItsOwnLightAndNoLightPoints)
{
    StartPropUnderRedLight(false);
    ExpectPicture(WIDTH, HEIGHT, Scaled(ALBEDO, OWN_LIGHT));
}

// With deferred shading the same prop is lit by the light point alone: red, 0.6 x 0.5625 of full, none of its own
// light.
TEST_F(RendererFrameGl, WithDeferredShadingAPropTakesALightPointsColour)
{
    StartPropUnderRedLight(true);
    ExpectPicture(WIDTH, HEIGHT, {static_cast<int>(ALBEDO[0] * 0.5625f + 0.5f), 0, 0});
}

TEST_F(RendererFrameGl, WithDeferredShadingAnItemInEveryStepIsLitByTheSunAlone)
{
    m_everyStep = true;
    Start(true);
    LightBySun();
    ASSERT_TRUE(RenderUntilReady());
    ExpectPicture(WIDTH, HEIGHT, Scaled(ALBEDO, 0.6f));
}
}
