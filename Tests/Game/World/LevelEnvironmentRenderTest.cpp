// The level's environment nodes over a renderer owner on the null device: the light settings reach the world and
// the passes, light points, fog volumes and decals make their render objects in the world's octree.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogContext.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CPostEffectContext.h"
#include "Support/LevelFixtures.h"
#include "World/CEditorGizmo.h"
#include "World/CFogObject.h"
#include "World/CLevelNavMesh.h"
#include "World/CLevel.h"
#include "World/CLevelNodeDecal.h"
#include "World/CLevelNodeLight.h"
#include "World/CLevelNodeLightPoint.h"
#include "World/CLevelNodeParticle.h"
#include "World/CSunLight.h"
#include "World/CWorld.h"

namespace
{
using TestSupport::LayoutText;
using TestSupport::NodeText;

// Runs the level over a real renderer owner. Loading and Link changes are partly deferred, so
// tests call FlushCommands, Settle or FinishLoads before they look at results that depend on them.
class EnvironmentRender : public RenderingTest::CRendererTest
{
protected:
    // The order matters: the renderer is started and made current before the level folder creates
    // its world, and World() can only be handed to the renderer once the folder exists. A failed
    // Start ends the set-up, and the test body is then not run.
    void SetUp() override
    {
        CRendererTest::SetUp();
        ASSERT_TRUE(Start());
        m_renderer->CreateRenderContexts();
        SetCurrentRenderer(m_renderer.get());
        m_folder = std::make_unique<TestSupport::LevelFolder>();
        m_renderer->SetWorld(&World());
        m_folder->WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
    }

    // Pending loads are finished while world and renderer both still exist, then the world goes
    // before the renderer. If the set-up stopped early there is no folder, and FinishLoads does
    // nothing.
    void TearDown() override
    {
        FinishLoads();
        m_folder.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        CRendererTest::TearDown();
    }

    // Polls until neither the motion actors nor the renderer have anything left to load. It is
    // bounded to 500 rounds with a pause of 10 ms each, so a load that never ends costs some
    // seconds instead of hanging the test, and the function then returns without reporting it.
    void FinishLoads()
    {
        for (int i = 0; i < 500 && m_folder; ++i)
        {
            CGameMotionActor::UpdateLoading();
            if (CGameMotionActor::GetNewestLoading() == nullptr && m_renderer->IsLoadingFinished())
                return;
            // Commands are flushed and a frame is rendered in every round because the loads need
            // the renderer to keep running in order to advance.
            FlushCommands();
            m_renderer->Render(Common::Dt(16));
            Settle();
            SDL_Delay(10);
        }
    }

    CWorld& World() { return m_folder->World(); }
    CLevel& Level() { return *World().GetLevel(); }
    void Load(const std::vector<std::string>& nodes)
    {
        m_folder->WriteLevelFile("Env.layout.xml", LayoutText(64, 64, "Flat.pgm", 10.0f, {}, nodes));
        m_folder->Load("Env");
        // A fatal check in a helper ends only the helper, not the test that called it.
        ASSERT_NE(World().GetOctree(), nullptr);
    }
    template <typename Node>
    Node& At(std::uint32_t position)
    {
        CLevelNode* node = Level().GetNode(position);
        EXPECT_NE(dynamic_cast<Node*>(node), nullptr) << "node " << position;
        return *static_cast<Node*>(node);
    }
    // The queued Link commands run, as the next cull would run them.
    void FlushCommands()
    {
        if (World().GetOctree() == nullptr)
            return;
        // The octree is locked for the whole flush, since the render side may work on it at the
        // same time.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*World().GetOctree());
        World().GetOctree()->FlushCommands();
    }
    std::vector<float> Parameter(const QelRenderer::Material* material, const char* name, std::uint32_t count)
    {
        // The values start at -99, a number no test expects, so a null material shows up as a
        // mismatch and can't pass for a parameter that is really 0.
        std::vector<float> values(count, -99.0f);
        if (material != nullptr)
            material->GetParameter(name, values.data(), 1, 0, count * sizeof(float));
        return values;
    }
    std::vector<float> Frame(const char* name, std::uint32_t count)
    {
        return Parameter(m_renderer->GetFrameMaterial(), name, count);
    }
    // Looks at the first draw entry only and returns the effect's source text, options included.
    // "(none)" stands for no entry, no geometry or no effect, so a failed comparison prints
    // something readable instead of crashing.
    static std::string EffectOf(const QelRenderer::Link* link)
    {
        const auto& entries = link->GetHead().drawEntries;
        const QelRenderer::EffectCompiler* effect =
            entries.empty() || entries[0].drawGeometry == nullptr ? nullptr
                                                                  : entries[0].drawGeometry->GetProperty().GetEffect();
        return effect != nullptr ? effect->GetSourceText() : "(none)";
    }
    // Returns the geometry's address, which lets tests check that two Links share one shape and
    // not merely that the shapes look alike.
    static const QelRenderer::Geometry* ShapeOf(const QelRenderer::Link* link)
    {
        const auto& entries = link->GetHead().drawEntries;
        return entries.empty() || entries[0].drawGeometry == nullptr ? nullptr : entries[0].drawGeometry->GetGeometry();
    }
    static bool IsHidden(const QelRenderer::Link* link) { return link->HasFlags(QelRenderer::Link::FLAG_HIDDEN); }

    // Held by pointer because the world inside has to be created after the renderer and destroyed
    // before it, at moments the tests choose.
    std::unique_ptr<TestSupport::LevelFolder> m_folder;
};

const std::vector<float> BLACK = {0, 0, 0};
// A 4x4 identity; element (row, column) sits at index row * 4 + column.
const std::vector<float> IDENTITY4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(EnvironmentRender, ALightWithoutColoursSendsBlackAndIdentityTransforms)
{
    // Only the bleach opacity is given, so everything else sent to the materials must come from
    // defaults.
    Load({NodeText(16, "<BleachOpacity>0.4</BleachOpacity>")});
    EXPECT_EQ(Frame("SKYCOLOR", 3), BLACK);
    // The sun's intensity travels as the fourth component of its colour; 0.1 is the default of the
    // absent SunIntensity.
    EXPECT_EQ(Frame("SUNCOLOR", 4), (std::vector<float>{0, 0, 0, 0.1f}));
    EXPECT_EQ(Frame("SHADOWCOLOR", 3), BLACK);
    EXPECT_EQ(Frame("HAZECOLOR", 3), BLACK);
    EXPECT_EQ(Frame("FOGCOLOR", 3), BLACK);
    CDeferredContext* deferred = m_renderer->GetDeferred();
    ASSERT_NE(deferred, nullptr);
    // BleachOpacity arrives as the exposure of the deferred pass.
    EXPECT_FLOAT_EQ(deferred->GetExposure(), 0.4f);
    EXPECT_EQ(Parameter(deferred->GetSceneMaterial(), "COLORTRANSFORMB", 16), IDENTITY4);
    EXPECT_EQ(Parameter(deferred->GetSceneMaterial(), "COLORTRANSFORMA", 16), IDENTITY4);
}

TEST_F(EnvironmentRender, TheLightSetsTheSunGlowAndTransformsAndTheLastLightWins)
{
    // The first light holds a different daytime, fog height and fog extent. If any of its 3, 9 or
    // 99 appears below, the second light did not fully replace it.
    Load({NodeText(16, "<Daytime>3</Daytime><FogHeight>9</FogHeight><FogExtentDist>99</FogExtentDist>"),
          NodeText(16, "<Daytime>6</Daytime><LightPosition X=\"3\" Y=\"0\" Z=\"4\"/><SunColor X=\"1\" Y=\"0.8\" "
                       "Z=\"0.6\"/><SunIntensity>2</SunIntensity><GlowRadius>0.5</GlowRadius><GlowFalloff>2"
                       "</GlowFalloff><GlowIntensity>3</GlowIntensity><GlowSpec>4</GlowSpec><FogColor X=\"0.1\" "
                       "Y=\"0.2\" Z=\"0.3\"/><ShadowRadius>0.25</ShadowRadius><ShadowFalloff>3</ShadowFalloff>"
                       "<ColorT_1>0.5</ColorT_1><ColorTAfter_8>2</ColorTAfter_8><FogHeight>5</FogHeight>"
                       "<FogMaxOpacity>0.5</FogMaxOpacity><FogFadeDistance>12</FogFadeDistance><FogMinDistance>3"
                       "</FogMinDistance><FogExtentDist>40</FogExtentDist>")});
    // Daytime 6 of 24 puts the sun at (-50, about 0, 50); the light direction then follows "LightPosition".
    const CSunLight* sun = World().GetSunLight();
    ASSERT_NE(sun, nullptr);
    EXPECT_NEAR(sun->position[0], -50.0f, 1e-3f);
    EXPECT_NEAR(sun->position[1], 0.0f, 1e-3f);
    EXPECT_NEAR(sun->position[2], 50.0f, 1e-3f);
    // The world keeps the daytime as a fraction of the day: 6 / 24 = 0.25.
    EXPECT_NEAR(World().GetDaytime(), 0.25f, 1e-6f);
    // The direction is the normalised LightPosition: (3, 0, 4) has length 5 and gives (0.6, 0,
    // 0.8). It does not depend on the sun's position, which comes from the daytime.
    const std::vector<float> direction = Frame("LIGHTDIRECTION", 3);
    EXPECT_NEAR(direction[0], 0.6f, 1e-6f);
    EXPECT_NEAR(direction[2], 0.8f, 1e-6f);
    EXPECT_EQ(Frame("SUNCOLOR", 4), (std::vector<float>{1, 0.8f, 0.6f, 2}));
    EXPECT_EQ(Frame("FOGCOLOR", 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    // The fog pass takes height, opacity, fade, start and extent; its values reach the materials on the render
    // thread.
    Settle();
    ASSERT_NE(m_renderer->GetFog(), nullptr);
    // Start and extent are read from the frame material, while height, opacity and fade are read
    // from the fog pass's own material below.
    EXPECT_EQ(Frame("FOGSTART", 1), (std::vector<float>{3}));
    EXPECT_EQ(Frame("FOGEXTENT", 1), (std::vector<float>{40}));
    const QelRenderer::Material* fog = m_renderer->GetFog()->GetGlobalFogMaterial();
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(Parameter(fog, "GLOBALFOG_HEIGHT", 1), (std::vector<float>{5}));
    EXPECT_EQ(Parameter(fog, "GLOBALFOG_MAXALPHA", 1), (std::vector<float>{0.5f}));
    EXPECT_EQ(Parameter(fog, "GLOBALFOG_FADEDIST", 1), (std::vector<float>{12}));
    ASSERT_NE(m_renderer->GetPostEffects(), nullptr);
    const QelRenderer::Material* glow = m_renderer->GetPostEffects()->GetGlowMaterial();
    // The glow values are compared only if the pass has made its material.
    if (glow != nullptr)
    {
        EXPECT_EQ(Parameter(glow, "BLURRADIUS", 1), (std::vector<float>{0.5f}));
        EXPECT_EQ(Parameter(glow, "RENDERGLOWSPEC", 1), (std::vector<float>{4}));
    }
    if (m_renderer->IsDeferredShading())
    {
        EXPECT_FLOAT_EQ(m_renderer->GetBlurRadius(), 0.25f);
        EXPECT_FLOAT_EQ(m_renderer->GetBlurFalloff(), 3.0f);
    }
    std::vector<float> transformB = IDENTITY4;
    // ColorT_1 is row 0, column 1 of the 3x3 matrix and keeps index 1 when the matrix is widened
    // to 4x4.
    transformB[1] = 0.5f;
    std::vector<float> transformA = IDENTITY4;
    // ColorTAfter_8 is row 2, column 2 of the 3x3 matrix, which becomes index 2 * 4 + 2 = 10 in
    // the 4x4 one. "ColorT" feeds transform B and "ColorTAfter" transform A.
    transformA[10] = 2.0f;
    EXPECT_EQ(Parameter(m_renderer->GetDeferred()->GetSceneMaterial(), "COLORTRANSFORMB", 16), transformB);
    EXPECT_EQ(Parameter(m_renderer->GetDeferred()->GetSceneMaterial(), "COLORTRANSFORMA", 16), transformA);
}

// The shadow blur is set only with the shadows of deferred shading, and the glow only where the post-effect pass
// exists; without the passes the light still sets the world's sky.
TEST_F(EnvironmentRender, ALightSkipsTheBlurWithoutShadowsAndTheGlowWithoutItsPass)
{
    const std::string light = NodeText(16, "<Daytime>12</Daytime><ShadowRadius>0.25</ShadowRadius><ShadowFalloff>3"
                                           "</ShadowFalloff><GlowRadius>0.5</GlowRadius><GlowSpec>4</GlowSpec>"
                                           "<BloomLuminance>0.08</BloomLuminance>");
    struct Case
    {
        bool deferred;
        bool passes;
    };
    // The combinations are full, without deferred shading, and without passes. Each condition is
    // switched off alone, so a failure points to the one that caused it.
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}})
    {
        SCOPED_TRACE(std::string("deferred ") + (c.deferred ? "on" : "off") + ", passes " +
                     (c.passes ? "made" : "none"));
        // A renderer owner of its own, with the world made over it.
        FinishLoads();
        // The same order as in TearDown: the world goes first, then the renderer's references are
        // cleared, then the renderer itself is destroyed.
        m_folder.reset();
        m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        m_renderer.reset();
        // The setting is changed between two renderers, so the new one already starts with it.
        CGameConfig::Get().m_video.deferred = c.deferred;
        ASSERT_TRUE(Start());
        if (c.passes)
            m_renderer->CreateRenderContexts();
        SetCurrentRenderer(m_renderer.get());
        m_folder = std::make_unique<TestSupport::LevelFolder>();
        m_renderer->SetWorld(&World());
        m_folder->WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
        // Read before the load, as this is the value that must survive when the light is not
        // allowed to set the blur.
        const float blurBefore = m_renderer->GetBlurRadius();

        Load({light});
        // 12 / 24 = 0.5 in all three cases shows that the light was applied to the world even
        // where the blur or the glow was skipped.
        EXPECT_NEAR(World().GetDaytime(), 0.5f, 1e-6f);
        EXPECT_FLOAT_EQ(m_renderer->GetBlurRadius(), c.deferred ? 0.25f : blurBefore);
        CPostEffectContext* post = m_renderer->GetPostEffects();
        EXPECT_EQ(post != nullptr, c.passes);
        if (post != nullptr)
        {
            ASSERT_NE(post->GetGlowMaterial(), nullptr);
            EXPECT_EQ(Parameter(post->GetGlowMaterial(), "BLURRADIUS", 1), (std::vector<float>{0.5f}));
            EXPECT_EQ(Parameter(post->GetGlowMaterial(), "RENDERGLOWSPEC", 1), (std::vector<float>{4}));
        }
    }
}

TEST_F(EnvironmentRender, TheDefaultDomeKeepsTheSkyAndNoPathRemovesIt)
{
    // The last light normally wins, but its default dome counts as no change, so the sky of the
    // first light has to stay.
    Load({NodeText(16, "<SkyMeshPath>3D/Levels/Skies/Dome_02.fbx</SkyMeshPath>"),
          NodeText(16, "<SkyMeshPath>3D/Levels/Skies/Desertdome_01.fbx</SkyMeshPath>")});
    ASSERT_NE(World().GetSkyModel(), nullptr);
    EXPECT_STREQ(World().GetSkyModel()->GetDesc().modelPath, "3D/Levels/Skies/Dome_02.fbx");
    // The sky model of the first level may still be loading and is finished before the next level
    // replaces it.
    FinishLoads();
    // A light with no path does count as a change, to no sky at all, so it removes the dome that
    // the first light has just set.
    Load({NodeText(16, "<SkyMeshPath>3D/Levels/Skies/Dome_02.fbx</SkyMeshPath>"), NodeText(16, "")});
    EXPECT_EQ(World().GetSkyModel(), nullptr);
}

TEST_F(EnvironmentRender, ALightPointSendsItsColourInFileOrderAndHidesWhenDisabled)
{
    Load({NodeText(3, "<RED>1</RED><BLUE>0</BLUE><GREEN>0.5</GREEN><RADIUS>2</RADIUS>"
                      "<Position X=\"1\" Y=\"2\" Z=\"3\"/>"),
          NodeText(3, "<TYPE_LIGHT>1</TYPE_LIGHT><RADIUS>2</RADIUS>")});
    auto& light = At<CLevelNodeLightPoint>(0);
    ASSERT_NE(light.GetLight().link, nullptr);
    // The colour goes to the shader in the file's order of red, blue, green: RED 1, BLUE 0 and
    // GREEN 0.5 give (1, 0, 0.5), followed by 1.
    EXPECT_EQ(Parameter(light.GetLight().material, "PLIGHT_COLOR", 4), (std::vector<float>{1, 0, 0.5f, 1}));
    EXPECT_EQ(Parameter(light.GetLight().material, "PLIGHT_POS", 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Parameter(light.GetLight().material, "PLIGHT_SIZE", 1), (std::vector<float>{2}));
    EXPECT_EQ(EffectOf(light.GetLight().link), "LightPoint");
    // Shared geometry 0 is the sphere of radius 1 that the volumes have in common; the light's own
    // size lies in its Link's scale.
    EXPECT_EQ(ShapeOf(light.GetLight().link), World().GetSharedGeometry(0));
    light.SetEnabled(false);
    EXPECT_TRUE(IsHidden(light.GetLight().link));
    light.SetEnabled(true);
    EXPECT_FALSE(IsHidden(light.GetLight().link));
    light.SetPosition({4.0f, 5.0f, 6.0f});
    // The move of the Link is queued, so its position is read only after the flush.
    FlushCommands();
    EXPECT_EQ(Parameter(light.GetLight().material, "PLIGHT_POS", 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(light.GetLight().link->GetPosition(), Math::FixedVector3::FromLocal({4.0f, 5.0f, 6.0f}));

    auto& other = At<CLevelNodeLightPoint>(1);
    // A light of type 1 gets no Link. The calls below must cope with that and still change the
    // node's own state.
    EXPECT_EQ(other.GetLight().link, nullptr);
    other.SetEnabled(false);
    other.SetPosition({1.0f, 1.0f, 1.0f});
    EXPECT_FALSE(other.IsEnabled());
    EXPECT_EQ(other.GetPosition(), (Math::LocalVector3{1.0f, 1.0f, 1.0f}));
}

// Each volume's size is its Link's scale over the radius-1 sphere they share, whatever the order they are made in.
TEST_F(EnvironmentRender, VolumesKeepTheirOwnBoundingRadiiInEitherOrder)
{
    const std::vector<std::string> nodes = {NodeText(3, "<RADIUS>2</RADIUS>"), NodeText(3, "<RADIUS>10</RADIUS>"),
                                            NodeText(19, "<OBJECT_SIZE>3</OBJECT_SIZE>")};
    for (const bool reversed : {false, true})
    {
        // Each pass loads the level anew, so a size leaking into the shared sphere from the volume
        // made first or last would change the radii of the others.
        Load(reversed ? std::vector<std::string>(nodes.rbegin(), nodes.rend()) : nodes);
        FlushCommands();
        std::vector<std::int64_t> radii;
        for (std::uint32_t k = 0; k < 3; ++k)
        {
            // Maps k back to the same volume in both orders. Reversed, k = 0 reads position 2,
            // which holds the light of radius 2, so one expected list serves both passes.
            const std::uint32_t i = reversed ? 2 - k : k;
            const CLevelNode* node = Level().GetNode(i);
            const QelRenderer::Link* link = node->GetType() == CLevelNode::TYPE_FOG_SPHERE
                                                ? static_cast<const CLevelNodeFogSphere*>(node)->GetLink()
                                                : static_cast<const CLevelNodeLightPoint*>(node)->GetLight().link;
            ASSERT_NE(link, nullptr);
            radii.push_back(link->ComputeBoundingRadius());
        }
        // The radii are fixed-point integers with a million steps to the unit: 2, 10 and 3 become
        // 2000000, 10000000 and 3000000.
        EXPECT_EQ(radii, (std::vector<std::int64_t>{2000000, 10000000, 3000000})) << "reversed " << reversed;
        // The shared sphere itself must not have been resized by any of the three volumes.
        EXPECT_FLOAT_EQ(World().GetSharedGeometry(0)->GetRadius(), 1.0f);
    }
}

TEST_F(EnvironmentRender, FogVolumesCarryTheirMaterialAndSaveTheirScale)
{
    Load({NodeText(19, "<OBJECT_OPACITY>0.6</OBJECT_OPACITY><OBJECT_COLOR X=\"0.1\" Y=\"0.2\" Z=\"0.3\"/>"),
          NodeText(20, "<OBJECT_SIZE>4</OBJECT_SIZE><OBJECT_ZSPEED>2</OBJECT_ZSPEED>")});
    FlushCommands();
    auto& sphere = At<CLevelNodeFogSphere>(0);
    ASSERT_NE(sphere.GetLink(), nullptr);
    EXPECT_EQ(EffectOf(sphere.GetLink()), "FogSphere");
    EXPECT_EQ(Parameter(sphere.GetMaterial(), "FOGOBJALPHA", 3), (std::vector<float>{0.6f, 0.5f, 0}));
    EXPECT_EQ(Parameter(sphere.GetMaterial(), "FOGOBJCOLOR", 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    // OBJECT_SIZE is absent, so the scale is 0. With a Link the save writes that scale, so the
    // text below is "0.000000" and not the 1 that a node without a Link saves.
    EXPECT_FLOAT_EQ(sphere.GetLink()->GetScale(), 0.0f);
    EXPECT_STREQ(sphere.Save().FirstChildElement("OBJECT_SIZE")->GetText(), "0.000000");
    auto& ray = At<CLevelNodeGodRay>(1);
    ASSERT_NE(ray.GetLink(), nullptr);
    EXPECT_EQ(EffectOf(ray.GetLink()), "GodRay");
    // The comparison by address holds because CreateBoxMesh hands back the mesh that the ray
    // already uses, and not a new one per call.
    EXPECT_EQ(ShapeOf(ray.GetLink()), World().CreateBoxMesh());
    // OBJECT_ZOFFSET is absent and stays 1, OBJECT_ZSPEED gives 2, and the last component is 0.
    EXPECT_EQ(Parameter(ray.GetMaterial(), "ZMOVEDATA", 3), (std::vector<float>{1, 2, 0}));
    EXPECT_FLOAT_EQ(ray.GetLink()->GetScale(), 4.0f);
    ray.SetPosition({7.0f, 8.0f, 9.0f});
    FlushCommands();
    EXPECT_EQ(ray.GetLink()->GetPosition(), Math::FixedVector3::FromLocal({7.0f, 8.0f, 9.0f}));
}

TEST_F(EnvironmentRender, DecalsAskTheirFamilyShareTheirShapeAndOrderByTheirId)
{
    // The diffuse and normal files exist; the specular one is missing.
    for (const char* name : {"Crack_01_DFF", "Crack_01_NMP"})
        TestSupport::WriteBytes(m_folder->Root() + "Data/3D/Decals/" + name + ".dds", {0});
    // The texture files must exist before the load, because the decals decide then which textures
    // to request. The layout names ".tga" while the files on disk are ".dds". The three nodes
    // cover a ground-only decal with an option, a plain one with a size, and one without a family.
    Load({NodeText(11, "<ID>21</ID><TEXTURE_DFF>3D/Decals/Crack_01_DFF.tga -dxt5</TEXTURE_DFF>"
                       "<GROUND_ONLY>true</GROUND_ONLY>"),
          NodeText(11, "<ID>22</ID><TEXTURE_DFF>3D/Decals/Crack_01_DFF.tga</TEXTURE_DFF><DECAL_SIZE>5</DECAL_SIZE>"),
          NodeText(11, "<ID>23</ID><TEXTURE_DFF>_DFF.tga</TEXTURE_DFF>")});
    FlushCommands();
    auto& first = At<CLevelNodeDecal>(0);
    // The normal map is requested with its own option, "-dxt5nm", whatever the diffuse path
    // carries; the diffuse request keeps the option from the layout.
    EXPECT_EQ(first.GetRequestedSource(CLevelNodeDecal::TEXTURE_NORMAL), "3D/Decals/Crack_01_NMP.tga -dxt5nm");
    EXPECT_EQ(first.GetRequestedSource(CLevelNodeDecal::TEXTURE_DIFFUSE), "3D/Decals/Crack_01_DFF.tga -dxt5");
    // A family member without a file is not requested at all: the source stays empty and there is
    // no holder, while the other two textures are unaffected.
    EXPECT_EQ(first.GetRequestedSource(CLevelNodeDecal::TEXTURE_SPECULAR), "");
    EXPECT_NE(first.GetTextureHolder(CLevelNodeDecal::TEXTURE_NORMAL), nullptr);
    EXPECT_EQ(first.GetTextureHolder(CLevelNodeDecal::TEXTURE_SPECULAR), nullptr);
    ASSERT_NE(first.GetLink(), nullptr);
    // GROUND_ONLY adds an option to the effect text. The second decal, which lacks the element,
    // has the same text without ABOVE_LANDSCAPE_ONLY.
    EXPECT_EQ(EffectOf(first.GetLink()), "DecalNMap;BASE_DECAL_PRIORITY=0;ABOVE_LANDSCAPE_ONLY=1");
    std::int32_t id = 0;
    std::int32_t second = 0;
    first.GetLink()->GetInstanceHandle(id, second);
    // The instance handle carries the node's ID negated, 21 as -21, with -1 as its second value.
    EXPECT_EQ(id, -21);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(Parameter(first.GetMaterial(), "MODULATE_COLOR", 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    // An absent DECAL_SIZE leaves the Link's scale at 0, and this scale is what gets saved.
    EXPECT_STREQ(first.Save().FirstChildElement("DECAL_SIZE")->GetText(), "0.000000");

    auto& other = At<CLevelNodeDecal>(1);
    ASSERT_NE(other.GetLink(), nullptr);
    EXPECT_EQ(EffectOf(other.GetLink()), "DecalNMap;BASE_DECAL_PRIORITY=0");
    EXPECT_EQ(ShapeOf(other.GetLink()), ShapeOf(first.GetLink()));
    // The decals share one shape among themselves, but it is not the sphere of the light points
    // and fog volumes.
    EXPECT_NE(ShapeOf(other.GetLink()), World().GetSharedGeometry(0));
    EXPECT_FLOAT_EQ(other.GetLink()->GetScale(), 5.0f);
    // Turning a decal waits for the next load.
    const Math::Quaternion before = other.GetLink()->GetRotation();
    other.SetOrientation({0.0f, 0.0f, 0.7071068f, 0.7071068f});
    FlushCommands();
    // The new orientation is a turn of 90 degrees about z, which would change the z component. It
    // must be unchanged even after the flush, so this is not merely a command still waiting in the
    // queue.
    EXPECT_EQ(other.GetLink()->GetRotation().z, before.z);

    auto& plain = At<CLevelNodeDecal>(2);
    EXPECT_NE(plain.GetLink(), nullptr);  // no textures, still drawn
}

TEST_F(EnvironmentRender, AParticleNodeIsHitWithinOneUnitOfItsModel)
{
    // The node names a ".layout", but the file looked for is the ".qef" of the same name. An
    // empty-looking one is enough for the node to get a model.
    TestSupport::WriteBytes(m_folder->Root() + "Data/3D/FX/Torch_01.qef", {0});
    Load({NodeText(5, "<Filename>3D/FX/Torch_01.layout</Filename><Position X=\"0\" Y=\"0\" Z=\"0\"/>")});
    FlushCommands();
    auto& particle = At<CLevelNodeParticle>(0);
    ASSERT_NE(particle.GetModel(), nullptr);
    // The ray starts at x = -5 and runs along +x toward a model at the origin. It enters the range
    // of one unit at x = -1, so the distance is 5 - 1 = 4.
    const NodeRayHit hit = particle.IntersectRay(Math::MakeRay({1.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(hit.hit);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);
    // Shifted by 2 in y the ray passes outside that one unit. A miss reports an infinite distance,
    // so it never counts as nearer than a hit.
    const NodeRayHit beside = particle.IntersectRay(Math::MakeRay({1.0f, 0.0f, 0.0f}, {-5.0f, 2.0f, 0.0f}));
    EXPECT_FALSE(beside.hit);
    EXPECT_TRUE(std::isinf(beside.distance));
}

// Hostile values over a renderer: each is refused with its line, defaulted or made without a volume; nothing that
// is not finite reaches a material or a Link, and the level loads.
TEST_F(EnvironmentRender, BadValuesWriteNothingNonFiniteAndTheLevelLoads)
{
    // Each row holds one bad node and a piece of the message expected in the log. A null line
    // means that the log is not checked, as for the unknown light type.
    const struct
    {
        const char* name;
        std::string node;
        const char* line;  // none: nothing to say
    } cases[] = {
        {"DecalFamilyMissing", NodeText(11, "<TEXTURE_DFF>3D/Decals/Missing_01_DFF.tga</TEXTURE_DFF>"),
         "the texture 3D/Decals/Missing_01_DFF.tga is missing"},
        {"ParticleLayoutMissing", NodeText(5, "<Filename>3D/FX/Missing.layout</Filename>"),
         "the layout 3D/FX/Missing.layout is missing"},
        {"FogSizeNan", NodeText(19, "<OBJECT_SIZE>nan</OBJECT_SIZE>"), "\"OBJECT_SIZE\" holds \"nan\""},
        {"LightRadiusInfinite", NodeText(3, "<RADIUS>inf</RADIUS>"), "\"RADIUS\" holds \"inf\""},
        {"LightTypeSeven", NodeText(3, "<TYPE_LIGHT>7</TYPE_LIGHT><RADIUS>3</RADIUS>"), nullptr},
    };
    // The start value of Parameter, -99, is refused as well, because it is finite and would
    // otherwise let a value that was never read pass.
    const auto finite = [](const std::vector<float>& values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v) && v != -99.0f; });
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The capture starts before the load, since the messages are written during it, and is
        // ended in the same round so that the next case begins with an empty log.
        testing::internal::CaptureStderr();
        // The harmless second node proves that loading went on past the bad one: the count must be
        // 2.
        Load({c.node, NodeText(6, "")});
        FlushCommands();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(Level().GetNodeCount(), 2u);
        if (c.line != nullptr)
        {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        CLevelNode* node = Level().GetNode(0);
        if (auto* light = dynamic_cast<CLevelNodeLightPoint*>(node))
        {
            const LightPointObject& volume = light->GetLight();
            // A light of an unknown type has no Link to inspect, so the case ends here; the checks
            // after it are for type 0.
            if (volume.lightType != 0)
            {
                EXPECT_EQ(volume.link, nullptr);
                continue;
            }
            ASSERT_NE(volume.link, nullptr);
            EXPECT_TRUE(std::isfinite(volume.link->GetScale()));
            EXPECT_TRUE(finite(Parameter(volume.material, "PLIGHT_COLOR", 4)));
            EXPECT_TRUE(finite(Parameter(volume.material, "PLIGHT_SIZE", 1)));
        }
        else if (auto* fog = dynamic_cast<CLevelNodeFogSphere*>(node))
        {
            // The fog node with the size "nan" still gets its Link, and the scale and all three
            // parameters it sends must be finite.
            ASSERT_NE(fog->GetLink(), nullptr);
            EXPECT_TRUE(std::isfinite(fog->GetLink()->GetScale()));
            for (const char* name : {"FOGOBJCOLOR", "FOGOBJALPHA", "ZMOVEDATA"})
                EXPECT_TRUE(finite(Parameter(fog->GetMaterial(), name, 3))) << name;
        }
        else if (auto* decal = dynamic_cast<CLevelNodeDecal*>(node))
        {
            ASSERT_NE(decal->GetLink(), nullptr);  // drawn without the textures it lacks
            EXPECT_EQ(decal->GetTextureHolder(CLevelNodeDecal::TEXTURE_DIFFUSE), nullptr);
            EXPECT_TRUE(std::isfinite(decal->GetLink()->GetScale()));
            EXPECT_TRUE(finite(Parameter(decal->GetMaterial(), "MODULATE_COLOR", 4)));
        }
        else
        {
            // Whatever is none of the classes above must be a particle node, so a node of an
            // unexpected class fails here instead of going unchecked.
            auto* particle = dynamic_cast<CLevelNodeParticle*>(node);
            ASSERT_NE(particle, nullptr);
            EXPECT_EQ(particle->GetModel(), nullptr);
        }
    }
}

TEST(NavMeshDebugColour, DetailMeshesAreColouredByTheirNumber)
{
    const struct
    {
        std::uint32_t index;
        std::vector<int> color;
    } cases[] = {{0, {64, 64, 64, 100}}, {1, {127, 159, 102, 100}}, {3, {64, 159, 178, 100}},
                 {5, {190, 159, 64, 100}}};
    for (const auto& c : cases)
    {
        std::uint8_t color[4];
        CLevelNavMesh::DebugMeshColor(c.index, color);
        // The bytes are widened to int so that a failure prints numbers and not characters.
        EXPECT_EQ((std::vector<int>{color[0], color[1], color[2], color[3]}), c.color) << c.index;
    }
}

TEST_F(EnvironmentRender, TheNavigationDrawingIsMadeFromTheDetailMeshesAndClearedWithTheMesh)
{
    Load({NodeText(6, "")});
    CLevelNavMesh* navMesh = Level().GetNavMesh();
    ASSERT_NE(navMesh, nullptr);
    ASSERT_TRUE(navMesh->FullRebuildNavMesh());
    // Rebuilding the mesh does not create its drawing outside editor mode, so the test asks for it
    // explicitly in the next step.
    EXPECT_EQ(navMesh->GetDebugLink(), nullptr);  // not in editor mode
    navMesh->BuildDebugMesh();
    ASSERT_NE(navMesh->GetDebugLink(), nullptr);
    EXPECT_STREQ(navMesh->GetDebugLink()->GetName(), "WalkableNavMesh");
    ASSERT_FALSE(navMesh->GetDebugLink()->GetHead().drawEntries.empty());
    EXPECT_EQ(EffectOf(navMesh->GetDebugLink()), "VertexColor");
    // A second build while a drawing exists must leave a valid Link behind, and Clear below must
    // then leave none.
    navMesh->BuildDebugMesh();  // replaces the first
    ASSERT_NE(navMesh->GetDebugLink(), nullptr);
    navMesh->Clear();
    EXPECT_EQ(navMesh->GetDebugLink(), nullptr);
}

TEST_F(EnvironmentRender, AnEditorWorldMakesItsGizmosAndTheLightGizmoFollowsTheLight)
{
    CWorld editor;
    // The mode is set before Init, because Init is what creates the gizmos.
    editor.SetEditorMode(true);
    // The renderer is pointed at the editor's world for this test; the fixture's own world stays
    // alive beside it.
    m_renderer->SetWorld(&editor);
    editor.Init();
    ASSERT_NE(editor.GetEditorGizmo(), nullptr);
    const CEditorGizmo& gizmo = *editor.GetEditorGizmo();
    ASSERT_NE(gizmo.GetTranslateGizmo(), nullptr);
    ASSERT_NE(gizmo.GetRotateGizmo(), nullptr);
    EXPECT_STREQ(gizmo.GetTranslateGizmo()->GetDesc().modelPath, "3D/Skins/GUI/Gizmo.fbx");
    EXPECT_STREQ(gizmo.GetRotateGizmo()->GetDesc().name, "Gizmo_rotate");
    // In mode 1 the translate gizmo is shown and the rotate gizmo hidden; both models exist from
    // the start.
    EXPECT_EQ(gizmo.GetMode(), 1);
    EXPECT_FALSE(IsHidden(gizmo.GetTranslateGizmo()->GetLink()));
    EXPECT_TRUE(IsHidden(gizmo.GetRotateGizmo()->GetLink()));
    ASSERT_NE(editor.GetLightGizmo(), nullptr);
    EXPECT_STREQ(editor.GetLightGizmo()->GetDesc().modelPath, "3D/Skins/GUI/gizmo.fbx");
    const float light[3] = {3.0f, -2.0f, 7.0f};
    editor.SetLightDirection(light);
    {
        // The fixture's FlushCommands works on the fixture's world, so the editor's octree is
        // locked and flushed here by hand.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*editor.GetOctree());
        editor.GetOctree()->FlushCommands();
    }
    // The gizmo sits at the three values exactly as they were passed in; they are not normalised,
    // although they are given as a direction.
    EXPECT_EQ(editor.GetLightGizmo()->GetLink()->GetPosition(), Math::FixedVector3::FromLocal({3.0f, -2.0f, 7.0f}));
    // Waits as FinishLoads does, with a bound of 300 rounds, so that the gizmo models are no
    // longer loading when the world is unloaded.
    for (int i = 0; i < 300 && (CGameMotionActor::GetNewestLoading() != nullptr || !m_renderer->IsLoadingFinished());
         ++i)
    {
        CGameMotionActor::UpdateLoading();
        m_renderer->Render(Common::Dt(16));
        Settle();
        SDL_Delay(5);
    }
    editor.Unload();
    EXPECT_EQ(editor.GetEditorGizmo(), nullptr);
    EXPECT_EQ(editor.GetLightGizmo(), nullptr);
    // The fixture's world is put back before the local editor world is destroyed at the end of the
    // test, so the renderer keeps no pointer to it.
    m_renderer->SetWorld(&World());
}

// Uses no fixture, so no renderer is current. The gizmo object is still made, but without models,
// and Init and Unload must both work in that state.
TEST(EditorWorld, WithoutARendererTheWorldMakesNoGizmoModels)
{
    CWorld editor;
    editor.SetEditorMode(true);
    editor.Init();
    ASSERT_NE(editor.GetEditorGizmo(), nullptr);
    EXPECT_EQ(editor.GetEditorGizmo()->GetTranslateGizmo(), nullptr);
    EXPECT_EQ(editor.GetLightGizmo(), nullptr);
    editor.Unload();
}
}
