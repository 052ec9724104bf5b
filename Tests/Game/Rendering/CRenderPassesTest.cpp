/*
 * Checks the render passes that CRenderer builds over a null D3D9 backend: which targets, steps,
 * quads and materials exist for each video setting, and which values reach them. The fixture
 * prepares the environment and the video configuration, Start builds a renderer with its contexts,
 * and Settle waits for the render thread before a test reads what that thread produced. Tests then
 * inspect the passes through borrowed pointers, so nothing obtained from a renderer may be used
 * after it is reset. The video configuration and the null script are shared by the whole process,
 * which is why the fixture restores the one and clears the other around each test.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Dt.h"
#include "Config/CGameConfig.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/MaterialLibrary.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Support/ScopedWorkingFolder.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace RenderPassesTests
{
// Follows the link to the running executable and drops two path parts, so /b/bin/tests gives /b.
// It depends on the Linux /proc file system; a failed read sets the error code instead of throwing
// and yields an empty path.
std::filesystem::path BuildFolder()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

struct Float2
{
    float x = 0.0f;
    float y = 0.0f;
};

// The array starts at zero, so if the call writes nothing the result is (0, 0), which cannot pass
// for a half-texel offset.
Float2 Read2(const QelRenderer::Material* material, const char* name)
{
    float values[2] = {};
    material->GetParameter(name, values, 1, 0, sizeof(values));
    return {values[0], values[1]};
}

// Starts at -1, a value no test here expects, so a read that wrote nothing shows up as a mismatch
// instead of passing as zero.
float Read1(const QelRenderer::Material* material, const char* name)
{
    float value = -1.0f;
    material->GetParameter(name, &value, 1, 0, sizeof(value));
    return value;
}

std::array<float, 16> ReadMatrix(const QelRenderer::Material* material, const char* name)
{
    std::array<float, 16> values{};
    material->GetParameter(name, values.data(), 1, 0, sizeof(float) * 16);
    return values;
}

// Compared with exact equality, which works because these entries are small whole numbers that
// floats hold exactly.
const std::array<float, 16> IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The renderer owner's passes on the null device in a headless run; the video section is put back after.
class RenderPasses : public testing::Test
{
protected:
    // Both variables are set in the constructor, before SetUp and before a test can create a
    // renderer. As the first members declared they are destroyed last, so they outlast the
    // renderer.
    RenderPasses() : m_headless("VARNHOLD_HEADLESS", "1"), m_backend("VARNHOLD_D3D9", "null") {}

    void SetUp() override
    {
        // The null script outlives a single test, so it is cleared here as well as in TearDown; a
        // test that needs a special device edits it before calling Start.
        D3D9::ClearNullScript();
        // A full copy taken before the test writes to the shared configuration; TearDown puts it
        // back whole, so a test may change further video fields without its own cleanup.
        m_savedVideo = CGameConfig::Get().m_video;
        m_folder.emplace(BuildFolder().string());
        // A fatal failure here makes googletest skip the test body but still run TearDown, which
        // therefore has to cope with an empty m_renderer.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    }

    void TearDown() override
    {
        // The renderer goes first, while the SDL event subsystem, the null script and the test's
        // configuration are still in place. A test may already have reset it, and resetting an
        // empty pointer does nothing.
        m_renderer.reset();
        // Drops events still queued, so that a later test in the same process does not receive
        // them.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        D3D9::ClearNullScript();
        CGameConfig::Get().m_video = m_savedVideo;
    }

    // A renderer with its passes at that size, with deferred shading and soft shadows as given.
    void Start(std::uint32_t width, std::uint32_t height, bool deferred = true, bool softShadow = false)
    {
        // The settings must be written before the contexts are made, because the set of targets
        // and steps follows from them.
        CGameConfig::Get().m_video.deferred = deferred;
        CGameConfig::Get().m_video.softShadow = softShadow;
        m_renderer = std::make_unique<CRenderer>([this](const char* line) { m_log.emplace_back(line); });
        // Init takes the size by address, so it gets local variables. Start returns void because
        // the ASSERT macros can only be used in functions that do.
        std::uint32_t w = width;
        std::uint32_t h = height;
        ASSERT_TRUE(m_renderer->Init(&w, &h, 0, nullptr, false, false, false));
        m_renderer->CreateRenderContexts();
        ASSERT_NE(Deferred(), nullptr);
        ASSERT_NE(Post(), nullptr);
    }

    // Both accessors lend pointers owned by the renderer and dereference m_renderer unchecked, so
    // they need a renderer and are stale after it is reset.
    CDeferredContext* Deferred() const { return m_renderer->GetDeferred(); }
    CPostEffectContext* Post() const { return m_renderer->GetPostEffects(); }

    // Runs frames until the render thread has carried out everything posted so far.
    void Settle()
    {
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        // The query is created before the end of scene is posted, and its completion is the sign
        // that the render thread has got that far. Reading device results without this wait would
        // race with that thread.
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostEndScene(false);
        ASSERT_TRUE(ThreadsTest::WaitUntil([&] { return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }));
    }

    // Every quad's "QUADOFFSET" is half a texel of its source and "VIEWPORTOFFSET" half a back-buffer pixel.
    void ExpectQuadOffsets(std::uint32_t width, std::uint32_t height)
    {
        // For 320 by 240 this is 0.5 / 320 = 0.0015625 and 0.5 / 240, about 0.0020833.
        const Float2 pixel{0.5f / float(width), 0.5f / float(height)};
        // The size is shifted before the division, so the fraction is dropped first: a width of
        // 1366 gives 341 and an offset of 0.5 / 341, not 0.5 / 341.5.
        const Float2 quarter{0.5f / float(width >> 2), 0.5f / float(height >> 2)};
        struct Case
        {
            const char* name;
            const ScreenQuad* quad;
            Float2 texel;
        };
        // The light quad exists only with deferred shading, so the caller must have started with
        // it on. The last column is the expected "QUADOFFSET"; the two quarter-size rows differ
        // from the rest.
        const Case cases[] = {{"scene", Deferred()->GetSceneQuad(), pixel},
                              {"gamma", Deferred()->GetGammaQuad(), pixel},
                              {"light", Deferred()->GetLightQuad(), pixel},
                              {"shadow blur", Deferred()->GetShadowBlurQuad(), pixel},
                              {"post scene", Post()->GetSceneQuad(), pixel},
                              {"glow add", Post()->GetGlowAddQuad(), pixel},
                              {"glow intensity", Post()->GetGlowIntensityQuad(), quarter},
                              {"glow blur", Post()->GetGlowBlurQuad(), quarter}};
        for (const Case& c : cases)
        {
            ASSERT_NE(c.quad, nullptr) << c.name;
            const Float2 quad = Read2(c.quad->offsets, "QUADOFFSET");
            // This stays at the full back-buffer size for the glow rows too, so their two offsets
            // differ: at 320 wide, 0.00625 against 0.0015625.
            const Float2 viewport = Read2(c.quad->offsets, "VIEWPORTOFFSET");
            EXPECT_FLOAT_EQ(quad.x, c.texel.x) << c.name;
            EXPECT_FLOAT_EQ(quad.y, c.texel.y) << c.name;
            EXPECT_FLOAT_EQ(viewport.x, pixel.x) << c.name;
            EXPECT_FLOAT_EQ(viewport.y, pixel.y) << c.name;
        }
    }

    // Every target of the deferred pass at the size, the glow target at its quarter.
    void ExpectTargetSizes(std::uint32_t width, std::uint32_t height)
    {
        // Each slot has to be filled, which holds only with deferred shading on; without it the
        // light and shadow targets are null and the assertion stops the loop.
        for (int i = 0; i < CDeferredContext::TARGET_COUNT; ++i)
        {
            const QelRenderer::Texture* target = Deferred()->GetTarget(static_cast<CDeferredContext::Target>(i));
            ASSERT_NE(target, nullptr) << i;
            EXPECT_EQ(target->GetWidth(), width) << target->m_desc.GetName();
            EXPECT_EQ(target->GetHeight(), height) << target->m_desc.GetName();
        }
        // The shift rounds down, so 1366 by 768 gives 341 by 192.
        EXPECT_EQ(Post()->GetGlowTarget()->GetWidth(), width >> 2);
        EXPECT_EQ(Post()->GetGlowTarget()->GetHeight(), height >> 2);
    }

    TestSupport::ScopedEnvironment m_headless;
    TestSupport::ScopedEnvironment m_backend;
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    ConfigVideo m_savedVideo;
    std::vector<std::string> m_log;
    std::unique_ptr<CRenderer> m_renderer;
};

// One row of expectations: the two settings given to Start and the target and step names that must
// result.
struct PassShape
{
    bool deferred;
    bool softShadow;
    // Listed in the order of the Target enumeration, with the empty slots left out.
    std::vector<std::string> targets;
    std::vector<std::string> chain;  // "ZPrePass" and its sub-steps in drawing order
};

// Builds a fresh renderer for each combination of the two settings and compares names in order, so
// a step or target that moves fails just as a missing one does.
TEST_F(RenderPasses, TargetsAndStepsFollowDeferredShadingAndSoftShadows)
{
    const std::vector<std::string> all = {"GDEPTH", "GALBEDO", "GNORMAL", "LIGHTACCU", "SHADOWMAP", "SCENET",
                                          "FINALSCENE"};
    const std::vector<std::string> flat = {"GDEPTH", "GALBEDO", "GNORMAL", "SCENET", "FINALSCENE"};
    // Soft shadows count only together with deferred shading: the first two rows are equal, while
    // the last adds "SoftShadow" between "Shadow" and "DirLight".
    const PassShape shapes[] = {
        {false, false, flat, {"ZPrePass", "Deferred", "Decals", "RenderScene"}},
        {false, true, flat, {"ZPrePass", "Deferred", "Decals", "RenderScene"}},
        {true, false, all, {"ZPrePass", "Deferred", "Decals", "Shadow", "DirLight", "LightPrePass", "RenderScene"}},
        {true, true, all,
         {"ZPrePass", "Deferred", "Decals", "Shadow", "SoftShadow", "DirLight", "LightPrePass", "RenderScene"}},
    };
    for (const PassShape& shape : shapes)
    {
        SCOPED_TRACE(std::string("deferred ") + (shape.deferred ? "on" : "off") + ", soft shadows " +
                     (shape.softShadow ? "on" : "off"));
        Start(320, 240, shape.deferred, shape.softShadow);
        std::vector<std::string> names;
        for (const CRenderContext* context : m_renderer->GetContexts())
            names.emplace_back(context->GetName());
        EXPECT_EQ(names.size(), shape.deferred ? 9u : 8u);
        std::vector<std::string> targets;
        // Null slots are skipped, so the list keeps the enumeration's order and can be compared
        // directly with the row.
        for (int i = 0; i < CDeferredContext::TARGET_COUNT; ++i)
            if (const QelRenderer::Texture* target = Deferred()->GetTarget(static_cast<CDeferredContext::Target>(i)))
                targets.emplace_back(target->m_desc.GetName());
        EXPECT_EQ(targets, shape.targets);
        EXPECT_EQ(m_renderer->GetShadowMapTexture() != nullptr, shape.deferred);
        EXPECT_EQ(m_renderer->GetSceneTexture(), Deferred()->GetTarget(CDeferredContext::TARGET_SCENE));
        EXPECT_EQ(m_renderer->GetDepthTexture(), Deferred()->GetTarget(CDeferredContext::TARGET_DEPTH));
        ASSERT_NE(Deferred()->GetDiffuseAlias(), nullptr);
        EXPECT_STREQ(Deferred()->GetDiffuseAlias()->m_desc.GetName(), "DIFFUSE");
        // The alias is a second texture object over the scene target's buffer: the name differs,
        // the storage is shared.
        EXPECT_EQ(Deferred()->GetDiffuseAlias()->m_buffer, m_renderer->GetSceneTexture()->m_buffer);

        const QelRenderer::RenderStep* chain = Deferred()->GetPassStep(CDeferredContext::STEP_ZPREPASS);
        ASSERT_NE(chain, nullptr);
        // The root's own name comes first and its sub-steps follow, matching the layout of the
        // expected chain.
        std::vector<std::string> steps = {chain->GetName()};
        for (const QelRenderer::RenderStep& sub : chain->GetSubSteps())
            steps.emplace_back(sub.GetName());
        EXPECT_EQ(steps, shape.chain);
        EXPECT_STREQ(Deferred()->GetStep()->GetName(), "Deferred");
        // The G-buffer variants only where a light step lights them; the chain draws its own copy of the step.
        EXPECT_EQ(Deferred()->GetStep()->TakesStepVariants(), shape.deferred);
        // Guards the index below; the name comparison above is not fatal, so an empty chain could
        // get this far.
        ASSERT_FALSE(chain->GetSubSteps().empty());
        EXPECT_EQ(chain->GetSubSteps()[0].TakesStepVariants(), shape.deferred);
        // Effects are compared by address. This relies on the bucket handing back the same object
        // for the same name and defines.
        EXPECT_EQ(chain->GetCamera(), m_renderer->GetRenderThread()->GetDefaultBucket()->GetEffect("ZPrePass",
                                                                                                    nullptr, false));
        EXPECT_EQ(Deferred()->GetPassStep(CDeferredContext::STEP_DIR_LIGHT) != nullptr, shape.deferred);
        EXPECT_EQ(Deferred()->GetLightQuad() != nullptr, shape.deferred);
        EXPECT_EQ(Deferred()->GetBlurMaterial() != nullptr, shape.deferred);
        EXPECT_FALSE(Deferred()->AreQuadsPending());
        EXPECT_EQ(Deferred()->m_options[3], 1);
        // The scene composition knows whether there is light to add.
        const QelRenderer::EffectCompiler* scene = Deferred()->GetSceneQuad()->draw->GetProperty().GetEffect();
        // The define is a negative, so the values are swapped: 0 with deferred shading on, 1 with
        // it off.
        EXPECT_EQ(scene, m_renderer->GetRenderThread()->GetDefaultBucket()->GetEffect(
                             "RenderSceneDeferred", shape.deferred ? "_NO_DEFERRED=0" : "_NO_DEFERRED=1", false));
        EXPECT_TRUE(m_renderer->Render(Common::Dt(16)));
        // Released before the next round because Start constructs the new renderer before its
        // assignment drops the old one; without this line two would be alive at once.
        m_renderer.reset();
    }
}

TEST_F(RenderPasses, TheBlankNormalTextureIsEightByEightOfZeros)
{
    Start(320, 240, false);
    QelRenderer::Texture* blank = Deferred()->GetBlankNormal();
    ASSERT_NE(blank, nullptr);
    EXPECT_STREQ(blank->m_desc.GetName(), "GNORMAL");
    EXPECT_EQ(blank->GetWidth(), 8u);
    EXPECT_EQ(blank->GetHeight(), 8u);
    EXPECT_EQ(blank->m_buffer->m_usage, 40u);
    // Eight by eight is 64 texels, so 256 bytes make 4 bytes per texel.
    EXPECT_EQ(blank->m_buffer->m_byteSize, 256u);
    // The texture is completed on the render thread, so readiness is checked after waiting for it.
    Settle();
    EXPECT_TRUE(blank->IsReady());
    QelRenderer::BufferUpdate* read = QelRenderer::RenderThread::NewBufferUpdate(blank->m_buffer, 0, 0, 0, 0);
    ASSERT_NE(read, nullptr);
    // Fills the buffer with a non-zero pattern first, so the zeros found later must have come from
    // the read-back and not from fresh memory.
    std::memset(read->data, 0xAB, static_cast<std::size_t>(read->size));
    m_renderer->GetRenderThread()->PostRetrieveDeviceData(read);
    // The read-back is only posted above; its data may be looked at once the render thread has
    // carried it out.
    Settle();
    ASSERT_EQ(read->size, 256);
    EXPECT_EQ(std::vector<std::uint8_t>(read->data, read->data + read->size), std::vector<std::uint8_t>(256, 0));
    // The test still owns the update after the read-back and has to free it, after its last use of
    // the data.
    QelRenderer::FreeBufferUpdate(read);
}

TEST_F(RenderPasses, GammaToneMappingAndColourTransformsReachTheirMaterials)
{
    Start(320, 240);
    QelRenderer::Material* gamma = Deferred()->GetGammaMaterial();
    EXPECT_FLOAT_EQ(Read1(gamma, "GAMMA"), 1.0f);
    // "GAMMA" falls as the setting rises: 0 gives 3, the middle value 0.5 gives 1, the same as
    // before any call, and 1 gives about 0.193.
    const std::pair<float, float> gammas[] = {{0.5f, 1.0f}, {1.0f, 0.1926451f}, {0.0f, 3.0f}};
    for (const auto& [given, expected] : gammas)
    {
        Deferred()->SetGamma(given);
        EXPECT_NEAR(Read1(gamma, "GAMMA"), expected, 1e-5f) << given;
    }

    QelRenderer::Material* scene = Deferred()->GetSceneMaterial();
    float setting[4] = {};
    scene->GetParameter("TONEMAPPINGSETTING", setting, 1, 0, sizeof(setting));
    EXPECT_EQ(std::vector<float>(setting, setting + 4), (std::vector<float>{0.7f, 0.7f, 0.0f, 1.0f}));
    // Replaces the first component alone; the other three keep their starting values.
    Deferred()->SetToneMapping(1.4f);
    scene->GetParameter("TONEMAPPINGSETTING", setting, 1, 0, sizeof(setting));
    EXPECT_EQ(std::vector<float>(setting, setting + 4), (std::vector<float>{1.4f, 0.7f, 0.0f, 1.0f}));

    EXPECT_EQ(ReadMatrix(scene, "COLORTRANSFORMA"), IDENTITY);
    EXPECT_EQ(ReadMatrix(scene, "COLORTRANSFORMB"), IDENTITY);
    const float swapRedBlue[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    // The second argument picks the matrix against the order of the letters: 0 writes
    // "COLORTRANSFORMB" and 1 writes "COLORTRANSFORMA". The other one must stay untouched.
    Deferred()->SetColorTransform(swapRedBlue, 0);
    EXPECT_EQ(ReadMatrix(scene, "COLORTRANSFORMB"),
              (std::array<float, 16>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(ReadMatrix(scene, "COLORTRANSFORMA"), IDENTITY);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Deferred()->SetColorTransform(identity, 0);
    EXPECT_EQ(ReadMatrix(scene, "COLORTRANSFORMB"), IDENTITY);
    // Nine values widen to sixteen, with the added row and column taken from the identity: the 3
    // at index 4 lands at index 5 and the 4 at index 8 lands at index 10.
    const float scaled[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    Deferred()->SetColorTransform(scaled, 1);
    EXPECT_EQ(ReadMatrix(scene, "COLORTRANSFORMA"),
              (std::array<float, 16>{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));

    // The pause fade reaches "HIGHCONTRAST" through the render thread.
    m_renderer->m_paused = true;
    m_renderer->Render(Common::Dt(100));
    // The value is written by the render thread, so it is read after the wait; a single paused
    // frame of 100 brings it to 0.3.
    Settle();
    EXPECT_NEAR(Read1(scene, "HIGHCONTRAST"), 0.3f, 1e-6f);
}

// Covers the time between Init and CreateRenderContexts, when setters have no material to write to
// and must keep the value for later.
TEST_F(RenderPasses, SettersBeforeTheirMaterialsOnlyStore)
{
    CGameConfig::Get().m_video.deferred = true;
    m_renderer = std::make_unique<CRenderer>([this](const char* line) { m_log.emplace_back(line); });
    std::uint32_t w = 320;
    std::uint32_t h = 240;
    ASSERT_TRUE(m_renderer->Init(&w, &h, 0, nullptr, false, false, false));
    m_renderer->SetBlur(0.004f, 2.0f);  // no pass yet

    // A separate pass that is never initialised, so its materials stay null throughout. Its
    // SetBlur(1, 1) must not disturb the 0.004 and 2 stored by the renderer.
    CDeferredContext deferred(*m_renderer);
    deferred.SetGamma(1.0f);
    deferred.SetToneMapping(1.2f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    deferred.SetColorTransform(identity, 1);
    deferred.SetHighContrast(0.5f);
    deferred.SetBlur(1.0f, 1.0f);
    EXPECT_EQ(deferred.GetGammaMaterial(), nullptr);
    EXPECT_EQ(deferred.GetSceneMaterial(), nullptr);
    EXPECT_FLOAT_EQ(deferred.GetExposure(), 1.2f);
    EXPECT_TRUE(deferred.AreQuadsPending());

    CPostEffectContext post(*m_renderer);
    post.SetGlow(0.01f, 3.0f, 4.0f, 5.0f);
    post.SetBloom(1, 2, 3, 4, 5);
    EXPECT_EQ(post.GetGlowMaterial(), nullptr);

    // The passes made now start from the stored values.
    m_renderer->CreateRenderContexts();
    ASSERT_NE(Deferred()->GetBlurMaterial(), nullptr);
    EXPECT_FLOAT_EQ(Read1(Deferred()->GetBlurMaterial(), "BLURRADIUS"), 0.004f);
    EXPECT_FLOAT_EQ(Read1(Deferred()->GetBlurMaterial(), "BLURFALLOFF"), 2.0f);
    // This pass is not the renderer's own. Its Init creates the material and has to apply what
    // SetGlow stored, in the order radius, falloff, intensity, specular.
    ASSERT_TRUE(post.Init(*m_renderer));
    EXPECT_FLOAT_EQ(Read1(post.GetGlowMaterial(), "BLURRADIUS"), 0.01f);
    EXPECT_FLOAT_EQ(Read1(post.GetGlowMaterial(), "BLURFALLOFF"), 3.0f);
    EXPECT_FLOAT_EQ(Read1(post.GetGlowMaterial(), "RENDERGLOWINTENSITY"), 4.0f);
    EXPECT_FLOAT_EQ(Read1(post.GetGlowMaterial(), "RENDERGLOWSPEC"), 5.0f);
    // With the material in place the same setter writes straight through, and the new values are
    // readable without waiting for the render thread.
    m_renderer->SetBlur(0.5f, 0.25f);
    EXPECT_FLOAT_EQ(Read1(Deferred()->GetBlurMaterial(), "BLURRADIUS"), 0.5f);
    EXPECT_FLOAT_EQ(Read1(Deferred()->GetBlurMaterial(), "BLURFALLOFF"), 0.25f);
}

TEST_F(RenderPasses, AFullHdBackBufferGivesAQuarterGlowTargetAndItsOffsets)
{
    Start(1920, 1080);
    EXPECT_EQ(Post()->GetQuarterWidth(), 480u);
    EXPECT_EQ(Post()->GetQuarterHeight(), 270u);
    EXPECT_EQ(Post()->GetGlowTarget()->GetWidth(), 480u);
    EXPECT_EQ(Post()->GetGlowTarget()->GetHeight(), 270u);
    const Float2 glow = Read2(Post()->GetGlowIntensityQuad()->offsets, "QUADOFFSET");
    // Half a texel of the 480 by 270 target: 0.5 / 480 = 1 / 960 and 0.5 / 270 = 1 / 540.
    EXPECT_FLOAT_EQ(glow.x, 1.0f / 960.0f);
    EXPECT_FLOAT_EQ(glow.y, 1.0f / 540.0f);
    EXPECT_FLOAT_EQ(Read1(Post()->GetGlowMaterial(), "RENDERGLOWINTENSITY"), 2.0f);
    EXPECT_FLOAT_EQ(Read1(Post()->GetGlowMaterial(), "BLURRADIUS"), 0.002f);
}

// A quad's parameters reach its shader only through its draw item's own buffers, where the frame's names, the
// declaring node's and the quad's offsets meet: each name is there once.
TEST_F(RenderPasses, EveryScreenQuadsDrawItemHoldsItsParametersEachNameOnce)
{
    Start(320, 240);
    const std::pair<const char*, const ScreenQuad*> quads[] = {
        {"scene", Deferred()->GetSceneQuad()},          {"gamma", Deferred()->GetGammaQuad()},
        {"light", Deferred()->GetLightQuad()},          {"shadow blur", Deferred()->GetShadowBlurQuad()},
        {"post scene", Post()->GetSceneQuad()},         {"glow add", Post()->GetGlowAddQuad()},
        {"glow intensity", Post()->GetGlowIntensityQuad()}, {"glow blur", Post()->GetGlowBlurQuad()}};
    for (const auto& [name, quad] : quads)
    {
        ASSERT_TRUE(quad != nullptr && quad->draw != nullptr) << name;
        const QelRenderer::InputLayout* layout = quad->draw->GetProperty().GetStaticLayout();
        ASSERT_NE(layout, nullptr) << name;
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < layout->GetElementCount(); ++i)
            names.emplace_back(layout->GetElement(i).name);
        EXPECT_EQ(std::count(names.begin(), names.end(), "QUADOFFSET"), 1) << name;
        EXPECT_EQ(std::count(names.begin(), names.end(), "VIEWPORTOFFSET"), 1) << name;
        // Sorting puts equal names side by side, so one pass over neighbours finds a duplicate of
        // any name, not just the two counted above.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << name;
    }
}

TEST_F(RenderPasses, FxaaOffAndOnChangesOnlyTheSceneQuadsDefines)
{
    CGameConfig::Get().m_video.fxaa = false;
    Start(320, 240);
    EXPECT_FALSE(Post()->IsFxaa());
    QelRenderer::Bucket* bucket = m_renderer->GetRenderThread()->GetDefaultBucket();
    QelRenderer::DrawGeometry* draw = Post()->GetSceneQuad()->draw;
    // A copy, not a reference, since the switch below changes the draw item's property in place
    // and the old state is needed for comparison.
    const QelRenderer::Property before = draw->GetProperty();
    EXPECT_EQ(before.GetEffect(), bucket->GetEffect("RenderScene", "USE_FXAA=0", false));
    Post()->SetFxaa(true);
    EXPECT_TRUE(Post()->IsFxaa());
    EXPECT_EQ(Post()->GetSceneQuad()->draw, draw);
    EXPECT_EQ(draw->GetProperty().GetEffect(), bucket->GetEffect("RenderScene", "USE_FXAA=1", false));
    Post()->SetFxaa(false);
    EXPECT_EQ(draw->GetProperty().GetEffect(), before.GetEffect());
    // Fatal because the loop indexes both properties by the old count; a shorter new list would be
    // read past its end.
    ASSERT_EQ(draw->GetProperty().GetModifierCount(), before.GetModifierCount());
    for (std::int32_t i = 0; i < before.GetModifierCount(); ++i)
        EXPECT_EQ(draw->GetProperty().GetEntry(i).modifier, before.GetEntry(i).modifier) << i;
}

TEST_F(RenderPasses, AResetToAnotherSizeResizesEveryTargetAndKeepsTheQuadOffsets)
{
    Start(320, 240);
    ExpectQuadOffsets(320, 240);
    m_renderer->GetRenderThread()->PostUpdateDevice(1366, 768, 2, 2);
    // The reset happens on the render thread, so the test waits for it, then renders a frame so
    // that the renderer can follow the new size, and waits again for the work of that frame.
    Settle();
    m_renderer->Render(Common::Dt(16));
    Settle();
    EXPECT_EQ(m_renderer->GetWidth(), 1366u);
    ExpectTargetSizes(1366, 768);
    ExpectQuadOffsets(1366, 768);
    const Float2 viewport = Read2(m_renderer->GetFrameMaterial(), "VIEWPORTOFFSET");
    // 0.5 / 1366 is about 0.000366 and 0.5 / 768 about 0.000651.
    EXPECT_NEAR(viewport.x, 0.000366f, 1e-6f);
    EXPECT_NEAR(viewport.y, 0.000651f, 1e-6f);
    EXPECT_EQ(Post()->GetQuarterWidth(), 341u);
    EXPECT_EQ(Post()->GetQuarterHeight(), 192u);
}

TEST_F(RenderPasses, AModeTheDeviceRefusesLeavesEveryTargetAtTheDevicesSize)
{
    // Set before Start so that the device is created against an adapter offering this single mode.
    D3D9::EditNullScript(
        [](D3D9::NullScript& script)
        {
            D3D9::NullAdapterScript adapter;
            adapter.modes = {{640, 480, 60, D3D9::D3DFMT_X8R8G8B8}};
            script.adapters = {adapter};
        });
    Start(640, 480);
    // The failure is switched on after Start, so the device comes up normally and a later reset is
    // what gets refused.
    D3D9::EditNullScript([](D3D9::NullScript& script) { script.reset = D3D9::D3DERR_INVALIDCALL; });
    m_renderer->RequestFullscreenToggle();
    m_renderer->Render(Common::Dt(16));
    Settle();
    // The first frame carries the toggle to the device; this second one runs after the refusal, so
    // targets wrongly resized in response would show up below.
    m_renderer->Render(Common::Dt(16));
    Settle();
    EXPECT_EQ(m_renderer->GetDevice()->GetDeviceSnapshot().width, 640u);
    ExpectTargetSizes(640, 480);
    ExpectQuadOffsets(640, 480);
}
// Looks up the library's modifiers by name and compares their textures by address with the targets
// of the current pass, once for each deferred setting.
TEST_F(RenderPasses, StepModifiersCarryTheDeferredTargets)
{
    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred shading on" : "deferred shading off");
        Start(320, 240, deferred);
        QelRenderer::MaterialLibrary* library = m_renderer->GetRenderThread()->GetMaterialLibrary();
        // The cast of a null result is null too, so the assertion after it catches both a missing
        // entry and one of another type.
        const auto* painter = dynamic_cast<QelRenderer::AbstractMaterial*>(library->Find("ArmyPainter"));
        ASSERT_NE(painter, nullptr);
        // The cast would also accept a derived class, so the type id is compared as well.
        EXPECT_EQ(painter->GetTypeId(), QelRenderer::AbstractMaterial::GetClassTypeId());
        EXPECT_EQ(painter->GetDeclarations().size(), 9u);
        EXPECT_STREQ(painter->GetDeclarations().back().name, "PETRIFY");
        EXPECT_EQ(painter->GetTexture(0), m_renderer->GetSceneTexture());
        const auto* sky = dynamic_cast<QelRenderer::TextureHolder*>(library->Find("SkyDome"));
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->GetHeldTexture(), m_renderer->GetDepthTexture());
        const QelRenderer::PropertyModifier* particles = library->Find("ParticleAll");
        ASSERT_NE(particles, nullptr);
        ASSERT_EQ(particles->GetTextureCount(), 2);
        // "GNORMAL" exists as a target in both modes, yet with deferred shading off the particles
        // must take the blank texture. Both textures bear that name, so only the address tells
        // them apart.
        EXPECT_EQ(particles->GetTexture(1), deferred ? Deferred()->GetTarget(CDeferredContext::TARGET_NORMAL)
                                                     : Deferred()->GetBlankNormal());
        for (const char* water : {"Water", "WaterLake", "WaterRiver", "WaterSea"})
        {
            const QelRenderer::PropertyModifier* material = library->Find(water);
            ASSERT_NE(material, nullptr) << water;
            EXPECT_EQ(material->GetTexture(1), m_renderer->GetSceneTexture()) << water;
        }
        const auto* trail = dynamic_cast<QelRenderer::AbstractMaterial*>(library->Find("WeaponTrail"));
        ASSERT_NE(trail, nullptr);
        EXPECT_EQ(trail->GetDeclarations()[0].arrayCount, 20u);
        EXPECT_NE(library->Find("UnifiedShaderAttach"), nullptr);
        EXPECT_NE(library->Find("DecalNMap"), nullptr);
        // The modifiers found above belong to this renderer's library and must not be used past
        // this point.
        m_renderer.reset();
    }
}
}
