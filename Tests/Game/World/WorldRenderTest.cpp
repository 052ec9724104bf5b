// What the world draws over a renderer owner on the null device: the sea with its water material, the level
// nodes' models and the effect pool's place in the world's life.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/LinkLibrary.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CMotionActor.h"
#include "QelRenderer/Animation/CMographActor.h"
#include "Common/Crc32.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Rendering/CWater.h"
#include "Rendering/RendererHelpers.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "Support/LevelFixtures.h"
#include "World/CFxLayoutPool.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/CLevelNodeControlPoint.h"
#include "World/CLevelNodeCoverZone.h"
#include "World/CLevelNodeDoor.h"
#include "World/CLevelNodeTile.h"
#include "World/CWaterMaterial.h"
#include "World/CWorld.h"
#include "World/FxLayoutInstances.h"
#include "World/WorldContext.h"

namespace
{
// Gives each test a freshly initialised world over a running renderer owner, without terrain or
// level, so that a test picks its own. Moves of a Link are queued in the octree and show after
// FlushCommands, so the tests flush before they compare positions. Frame and EntryEffects read
// what the renderer would use: the frame material's values and the sea's draw entries. TearDown
// waits for loads in flight before the world goes.
class WorldRender : public RenderingTest::CRendererTest
{
protected:
    void SetUp() override
    {
        CRendererTest::SetUp();
        // Set before Start, so that the renderer owner comes up with reflection off and a newly
        // built sea has the plain effect the tests expect first.
        CGameConfig::Get().m_video.waterReflect = false;  // put back by the base
        ASSERT_TRUE(Start());
        m_renderer->CreateRenderContexts();
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
        // Init comes last, once the renderer is current and knows the world. It makes the water,
        // the effect pool and the effect rings, none of which exist after the constructor alone as
        // far as the tests may assume.
        m_world->Init();
        ASSERT_NE(m_world->GetWater(), nullptr);
    }

    void TearDown() override
    {
        // Must precede the world's reset: the wait flushes the world's octree and renders frames.
        FinishLoads();
        // The world is destroyed while the renderer owner is still running and current. The owner
        // then drops its pointer before the base shuts it down.
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        CRendererTest::TearDown();
    }

    // A flat ground of width x depth units.
    void SetTerrain(std::int32_t width, std::int32_t depth)
    {
        // All four samples are 0, so the ground lies at height 0 whatever the maximum height of 1
        // says. The height map is handed over to the world.
        auto flat = std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 0), 1.0f);
        ASSERT_TRUE(m_world->SetMapSize(width, depth, std::move(flat), nullptr, nullptr));
    }

    // Looks the water up on each call. Unload leaves the world without one and Init makes another,
    // so a reference kept across them would dangle, and a test must check GetWater before using
    // this after a reload.
    CWater& Sea() { return *m_world->GetWater(); }

    // Frames until the models' loads are done (at most about ten seconds): a level is not unloaded under loads
    // in flight, as the loading state waits for them too.
    void FinishLoads()
    {
        for (int i = 0; i < 1000; ++i)
        {
            CGameMotionActor::UpdateLoading();
            // Both sides must be idle: no motion actor still loading and no load pending in the
            // renderer. With nothing to wait for, this returns on the first turn without drawing a
            // frame.
            if (CGameMotionActor::GetNewestLoading() == nullptr && m_renderer->IsLoadingFinished())
                return;
            FlushCommands();  // what a pass's cull does: the loaded models join their Links
            m_renderer->Render(Common::Dt(16));
            Settle();
            SDL_Delay(10);
        }
        // Reached after 1000 turns without success. The failure is not fatal, so TearDown still
        // runs to its end. The path is empty when no actor is waiting and the renderer alone
        // reports unfinished loads.
        CGameMotionActor* stuck = CGameMotionActor::GetNewestLoading();
        ADD_FAILURE() << "the level's loads did not finish: " << (stuck != nullptr ? stuck->GetDesc().modelPath : "")
                      << " loading finished " << m_renderer->IsLoadingFinished();
    }

    // The queued Link commands run, as the next cull would run them.
    void FlushCommands()
    {
        // The lock covers the whole flush and is released on return, so a caller can take it again
        // to read draw entries.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        m_world->GetOctree()->FlushCommands();
    }

    float Frame(const char* name)
    {
        // A start value that no test expects: a read that writes nothing cannot pass for a real
        // height such as 0.
        float value = -99.0f;
        m_renderer->GetFrameMaterial()->GetParameter(name, &value, 1, 0, sizeof(value));
        return value;
    }

    // The effect texts of the sea Link's draw entries.
    std::vector<std::string> EntryEffects()
    {
        std::vector<std::string> effects;
        // Held while the entries are walked. The texts are copied into strings, so the result
        // stays valid after the lock is gone.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        for (const QelRenderer::Node& entry : Sea().GetLink()->GetHead().drawEntries)
        {
            // An entry without geometry or effect still adds a text, "(none)". Comparing the whole
            // list therefore checks the number of entries as well as their effects.
            const QelRenderer::EffectCompiler* effect =
                entry.drawGeometry != nullptr ? entry.drawGeometry->GetProperty().GetEffect() : nullptr;
            effects.push_back(effect != nullptr ? effect->GetSourceText() : "(none)");
        }
        return effects;
    }

    // The comparison is on the full text, so the define's name and its 0 or 1 must match the
    // effect's source text exactly.
    static std::string Effect(bool reflection)
    {
        return std::string("WaterSea;_USE_WATER_REFLECTION=") + (reflection ? "1" : "0");
    }

    std::unique_ptr<CWorld> m_world;
};

// The terrain is centred on the origin: 512 x 256 gives corners at plus and minus 256 and 128. The
// height lives in the Link's position, not in the vertices, whose z stays 0.
TEST_F(WorldRender, TheQuadCoversTheTerrainAndTheLinkStandsAtTheHeight)
{
    SetTerrain(512, 256);
    EXPECT_FALSE(Sea().IsBuilt());
    Sea().Build(*m_world, 3.0f);
    ASSERT_TRUE(Sea().IsBuilt());
    ASSERT_NE(Sea().GetLink(), nullptr);
    ASSERT_NE(Sea().GetGeometry(), nullptr);

    // Counter-clockwise from the corner with both coordinates negative. The texture coordinates
    // repeat these numbers, so they are in world units and do not stretch with the terrain.
    const float expected[4][2] = {{-256, -128}, {256, -128}, {256, 128}, {-256, 128}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        const CWater::Vertex& vertex = Sea().GetVertices()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(vertex.position[0], expected[i][0]);
        EXPECT_EQ(vertex.position[1], expected[i][1]);
        EXPECT_EQ(vertex.position[2], 0.0f);
        EXPECT_EQ(vertex.normal[2], 1.0f);
        EXPECT_EQ(vertex.uv[0], expected[i][0]);
        EXPECT_EQ(vertex.uv[1], expected[i][1]);
    }
    EXPECT_EQ(Sea().GetGeometry()->GetVertexCount(), 4);
    EXPECT_EQ(Sea().GetGeometry()->GetIndexCount(), 6);
    // The height counts towards the radius although the vertices are flat: 65536 + 16384 + 3 * 3 =
    // 81929, a radius of about 286.2.
    EXPECT_FLOAT_EQ(Sea().GetGeometry()->GetRadius(), std::sqrt(256.0f * 256.0f + 128.0f * 128.0f + 9.0f));
    EXPECT_EQ(Frame("WATERHEIGHT"), 3.0f);
    // The Link's position is still queued at this point. Without the flush the next line would
    // compare the old one.
    FlushCommands();
    EXPECT_EQ(Sea().GetLink()->GetPosition(), Math::FixedVector3::FromLocal({0.0f, 0.0f, 3.0f}));
    EXPECT_FALSE(Sea().GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    EXPECT_STREQ(Sea().GetLink()->GetName(), "WaterSea");
    EXPECT_EQ(EntryEffects(), std::vector<std::string>{Effect(false)});

    // A built sea ignores a second Build.
    Sea().Build(*m_world, 7.0f);
    EXPECT_EQ(Sea().GetHeight(), 3.0f);
    EXPECT_EQ(Frame("WATERHEIGHT"), 3.0f);
}

// Before the first Build, SetHeight changes nothing: no height, no Link, no frame value.
// Afterwards it moves the Link and the frame's water height but leaves geometry alone, and
// UpdateMesh is the call that reshapes.
TEST_F(WorldRender, SetHeightWaitsForTheFirstBuildAndThenMovesOnlyTheLink)
{
    SetTerrain(64, 32);
    Sea().SetHeight(5.0f);
    EXPECT_EQ(Sea().GetHeight(), 0.0f);
    EXPECT_EQ(Sea().GetLink(), nullptr);
    EXPECT_EQ(Frame("WATERHEIGHT"), 0.0f);

    Sea().Build(*m_world, 1.0f);
    // Built at height 1, the radius is the root of 32 * 32 + 16 * 16 + 1 = 1281. Recomputed at
    // height 4 it would be the root of 1296, exactly 36, so the comparison below would notice.
    const float radius = Sea().GetGeometry()->GetRadius();
    Sea().SetHeight(4.0f);
    EXPECT_EQ(Sea().GetHeight(), 4.0f);
    EXPECT_EQ(Frame("WATERHEIGHT"), 4.0f);
    EXPECT_EQ(Sea().GetGeometry()->GetRadius(), radius);
    EXPECT_EQ(Sea().GetVertices()[2].position[0], 32.0f);
    FlushCommands();
    EXPECT_EQ(Sea().GetLink()->GetPosition(), Math::FixedVector3::FromLocal({0.0f, 0.0f, 4.0f}));

    // Reshaped for another terrain, the same Link and geometry stay.
    QelRenderer::Link* link = Sea().GetLink();
    // A new map size does not reshape the sea by itself; UpdateMesh must follow. Corner 2 then
    // goes from (32, 16) to (64, 64), and the radius takes the new height 2, whose square is the 4
    // in the sum.
    SetTerrain(128, 128);
    Sea().UpdateMesh(*m_world, 2.0f);
    EXPECT_EQ(Sea().GetLink(), link);
    EXPECT_EQ(Sea().GetVertices()[2].position[1], 64.0f);
    EXPECT_FLOAT_EQ(Sea().GetGeometry()->GetRadius(), std::sqrt(64.0f * 64.0f * 2.0f + 4.0f));
}

// The renderer owner passes a changed switch on to the world's sea, which swaps its effect and
// keeps a single draw entry. No flush is needed before the entries are read.
TEST_F(WorldRender, TheReflectionSwitchKeepsOneDrawEntryAndIgnoresTheCurrentValue)
{
    SetTerrain(64, 64);
    ASSERT_FALSE(m_renderer->GetWaterReflection());
    Sea().Build(*m_world, 0.0f);
    m_renderer->SetWaterReflection(true);
    EXPECT_EQ(EntryEffects(), std::vector<std::string>{Effect(true)});
    m_renderer->SetWaterReflection(false);
    EXPECT_EQ(EntryEffects(), std::vector<std::string>{Effect(false)});

    // The sea switched on its own: the owner's unchanged value does not switch it back.
    Sea().SetReflection(true);
    // The owner compares with its own stored value, which is already false, so the call ends there
    // and the sea keeps the reflection it was given directly.
    m_renderer->SetWaterReflection(false);
    EXPECT_EQ(EntryEffects(), std::vector<std::string>{Effect(true)});
}

TEST_F(WorldRender, TheSeaDrawsWithWaterMaterialZerosStateMadeOnFirstUse)
{
    CWaterMaterial* material = m_world->GetWaterMaterial(0);
    ASSERT_NE(material, nullptr);
    // Asking again returns the same object, so a material can be changed through one caller and
    // seen by the others. Index 3 gives a separate one.
    EXPECT_EQ(m_world->GetWaterMaterial(0), material);
    EXPECT_NE(m_world->GetWaterMaterial(3), material);
    EXPECT_FALSE(material->GetProperty().TestStepBit(3));
    float value = 0.0f;
    material->GetMaterial()->GetParameter("WATER_FRESNELPOW", &value, 1, 0, sizeof(value));
    EXPECT_EQ(value, 16.0f);
    material->GetMaterial()->GetParameter("WATER_LAYER1_ANGLE", &value, 1, 0, sizeof(value));
    // 90 degrees in radians: the wave layer's angle is set in degrees and handed to the material
    // in radians.
    EXPECT_FLOAT_EQ(value, 1.5707964f);
    float ambient[3] = {};
    material->GetMaterial()->GetParameter("WATER_AMBIENT", ambient, 1, 0, sizeof(ambient));
    EXPECT_EQ(ambient[2], 0.55f);

    SetTerrain(64, 64);
    Sea().Build(*m_world, 0.0f);
    // Held to the end of the test, because the property read below is a reference into the Link's
    // own entries.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
    // The checked at(0) throws when the sea has no draw entry, which GoogleTest reports as a
    // failure instead of reading past the end.
    const QelRenderer::Property& drawn = Sea().GetLink()->GetHead().drawEntries.at(0).drawGeometry->GetProperty();
    EXPECT_FALSE(drawn.TestStepBit(3));
    bool carriesMaterial = false;
    // The water material may sit anywhere among the property's modifiers, so each is compared by
    // pointer.
    for (std::int32_t i = 0; i < drawn.GetModifierCount(); ++i)
        carriesMaterial = carriesMaterial || drawn.GetEntry(i).modifier == material->GetMaterial();
    EXPECT_TRUE(carriesMaterial);
}

// Guards the order of the degree conversion. Multiplying 3.4e38 by pi first would give about
// 1.07e39, beyond the largest float, and so an infinity; multiplying by pi / 180 in one step gives
// about 5.9e36.
TEST_F(WorldRender, TheLargestFiniteWaveAngleGivesAFiniteMaterialAngle)
{
    CWaterMaterial* material = m_world->GetWaterMaterial(2);
    ASSERT_NE(material, nullptr);
    for (const float angle : {90.0f, 3.4e38f, -3.4e38f})
    {
        // Starting from the layer's defaults keeps the angle the one value that differs between
        // the turns.
        WaterWaveLayer layer = DefaultWaterWaveLayer(0);
        layer.angle = angle;
        material->SetWaveLayer(0, layer);
        float value = 0.0f;
        material->GetMaterial()->GetParameter("WATER_LAYER0_ANGLE", &value, 1, 0, sizeof(value));
        EXPECT_TRUE(std::isfinite(value)) << angle;
        // The quotient is compared, not the angle itself, so that one small tolerance fits both 90
        // and 3.4e38.
        EXPECT_NEAR(value / angle, 0.017453292f, 1e-8f) << angle;
    }
}

TEST_F(WorldRender, UnloadTakesTheSeaMaterialsAndEffectPoolAndInitMakesThemAgain)
{
    ASSERT_NE(m_world->GetFxLayoutPool(), nullptr);
    SetTerrain(64, 64);
    Sea().Build(*m_world, 1.0f);
    Sea().SetReflection(true);  // a second draw item over the same material
    m_world->Unload();
    EXPECT_EQ(m_world->GetWater(), nullptr);
    // Between Unload and Init the lookup returns null, although it makes materials on demand while
    // the world is initialised.
    EXPECT_EQ(m_world->GetWaterMaterial(0), nullptr);
    EXPECT_EQ(m_world->GetFxLayoutPool(), nullptr);
    m_world->Init();
    ASSERT_NE(m_world->GetWater(), nullptr);
    // The new sea starts unbuilt: the earlier Build does not carry over, and the terrain has to be
    // set and the sea built again.
    EXPECT_FALSE(Sea().IsBuilt());
    EXPECT_NE(m_world->GetFxLayoutPool(), nullptr);
}

TEST_F(WorldRender, ThePingAndPointerRingsComeWithInitRetireOnTheStepAndGoWithUnload)
{
    CWorld* previous = GetCurrentWorld();
    // The world becomes the current one before the first Spawn, and the last line of the test puts
    // the previous one back.
    SetCurrentWorld(m_world.get());
    struct RingCase
    {
        std::uint32_t ring;
        const char* path;
    };
    const RingCase cases[] = {{CWorld::EFFECT_RING_PING, "3D/FX/FX_Ping.layout"},
                              {CWorld::EFFECT_RING_POINTER, "3D/FX/Gameplay/Pointer_group.layout"}};
    // Index 2 belongs to neither ring and gives null.
    EXPECT_EQ(m_world->GetEffectRing(2), nullptr);
    for (const RingCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        FxLayoutInstances* ring = m_world->GetEffectRing(c.ring);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->GetLayoutPath(), c.path);
        EXPECT_EQ(ring->GetCapacity(), 32u);
        const float point[3] = {1.0f, 2.0f, 3.0f};
        // In an unused ring the first Spawn takes slot 0, which is why the Link is looked up
        // there.
        ring->Spawn(point);
        ASSERT_NE(ring->GetLink(0), nullptr) << "loaded into the world's octree";
        // Still alive: the world's step only asks again.
        m_world->Step(Common::Dt(50));
        EXPECT_EQ(ring->GetLiveCount(), 1u);
        QelRenderer::Link& link = *ring->GetLink(0);
        // Imitates an alive check that ran and found nothing left: the alive flags are cleared and
        // the checked flag is set. The next step then retires the entry, which hides its Link but
        // does not free it.
        link.ClearFlags(QelRenderer::Link::FLAG_ALIVE | QelRenderer::Link::FLAG_ALIVE_SUPPRESSED);
        link.SetFlags(QelRenderer::Link::FLAG_ALIVE_CHECKED);
        m_world->Step(Common::Dt(50));
        EXPECT_EQ(ring->GetLiveCount(), 0u);
        EXPECT_TRUE(link.HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    }
    m_world->Unload();
    EXPECT_EQ(m_world->GetEffectRing(CWorld::EFFECT_RING_PING), nullptr);
    EXPECT_EQ(m_world->GetEffectRing(CWorld::EFFECT_RING_POINTER), nullptr);
    m_world->Init();
    ASSERT_NE(m_world->GetEffectRing(CWorld::EFFECT_RING_PING), nullptr);
    // The old ring had counted one Spawn, so 0 shows that Init made a new ring.
    EXPECT_EQ(m_world->GetEffectRing(CWorld::EFFECT_RING_PING)->GetSpawnCount(), 0u);
    SetCurrentWorld(previous);
}

TEST_F(WorldRender, TheFirstCampaignMapBuildsItsSeaAtItsWaterHeight)
{
    m_world->SetAssetRoot(TestSupport::BuiltDataRoot());
    m_world->LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
    ASSERT_TRUE(m_world->GetGround()->IsBuilt()) << "build the DemoData target";
    ASSERT_TRUE(Sea().IsBuilt());
    EXPECT_EQ(Sea().GetHeight(), 0.5f);
    EXPECT_EQ(Frame("WATERHEIGHT"), 0.5f);
    // Built first at a quarter of the heightmap's maximum height (8): the radius keeps that height.
    EXPECT_FLOAT_EQ(Sea().GetGeometry()->GetRadius(), std::sqrt(64.0f * 64.0f * 2.0f + 4.0f));
    EXPECT_EQ(Sea().GetVertices()[0].position[0], -64.0f);
    // A level without an active section leaves the sea unbuilt.
    FinishLoads();
    m_world->LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp02_Gatehold.layout.xml");
    ASSERT_NE(m_world->GetWater(), nullptr);
    EXPECT_FALSE(Sea().IsBuilt());
}

// The second map's props: every wall, door, crate and the banner is a model Link at its node, and each cover zone
// an outline there.
TEST_F(WorldRender, TheSecondMapsPropsAreDrawnAtTheirNodes)
{
    // The animated models make their skeletons on this thread once loaded.
    struct KitMemory
    {
        // True when this call set up the thread's memory. The destructor gives it back in that
        // case alone, so memory that was already there stays with its owner.
        const bool owned = Havok::InitThreadMemory("WorldRender");
        ~KitMemory()
        {
            if (owned)
                Havok::QuitThreadMemory();
        }
    } kitMemory;
    m_world->SetAssetRoot(TestSupport::BuiltDataRoot());
    m_world->LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp02_Gatehold.layout.xml");
    CLevel& level = *m_world->GetLevel();
    ASSERT_GT(level.GetNodeCount(), 0u) << "build the DemoData target";
    // The Links get their node positions through queued commands, so the flush must come before
    // the comparisons in the loop.
    FlushCommands();
    std::map<std::string, int> drawn;
    for (std::uint32_t i = 0; i < level.GetNodeCount(); ++i)
    {
        CLevelNode* node = level.GetNode(i);
        SCOPED_TRACE(node->GetName());
        const Math::FixedVector3 at = Math::FixedVector3::FromLocal(node->GetPosition());
        // Doors and control points are tiles too, so this branch takes them along with the plain
        // props, and the kind is told apart further down by the more derived type.
        if (auto* tile = dynamic_cast<CLevelNodeTile*>(node))
        {
            ASSERT_NE(tile->GetRenderModel(), nullptr);
            const QelRenderer::Link* link = tile->GetRenderModel()->GetLink();
            EXPECT_EQ(link->GetPosition(), at);
            EXPECT_EQ(link->GetRotation(), node->GetOrientation());
            EXPECT_STREQ(tile->GetRenderModel()->GetDesc().modelPath, tile->GetPrototype()->GetModelPath().c_str());
            const char* kind = dynamic_cast<CLevelNodeDoor*>(node) != nullptr            ? "door"
                               : dynamic_cast<CLevelNodeControlPoint*>(node) != nullptr ? "banner"
                                                                                         : "prop";
            ++drawn[kind];
        }
        else if (auto* cover = dynamic_cast<CLevelNodeCoverZone*>(node))
        {
            ASSERT_NE(cover->GetOutlineLink(), nullptr);
            EXPECT_EQ(cover->GetOutlineLink()->GetPosition(), at);
            ++drawn["cover"];
        }
    }
    // Nodes that are neither tile nor cover zone are passed over uncounted. The numbers belong to
    // the demo map, so a prop added there must be added here.
    EXPECT_EQ(drawn, (std::map<std::string, int>{{"banner", 1}, {"cover", 2}, {"door", 2}, {"prop", 17}}));

    // Doors are animated from the ".anim" beside their model; the other props are not.
    auto* gate = dynamic_cast<CLevelNodeDoor*>(level.GetNode(4));
    // The fixed node numbers in the rest of this test follow the order of nodes in the map file.
    // Reordering the map would point them at other nodes.
    ASSERT_NE(gate, nullptr);
    EXPECT_STREQ(gate->GetRenderModel()->GetDesc().animationPath, "3D/Props/Door_01.anim");
    EXPECT_STREQ(dynamic_cast<CLevelNodeTile*>(level.GetNode(2))->GetRenderModel()->GetDesc().animationPath, "");
    // The gate has its animation table: opened, it plays its animation and stays shown.
    gate->Open();
    EXPECT_FALSE(gate->GetRenderModel()->GetLink()->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    // Its model's animations came from that file: the table's opening and closing ones are among them.
    FinishLoads();
    // Read after FinishLoads, since the animation set exists once the animation file is loaded.
    const QelRenderer::CMographActor* set = gate->GetRenderModel()->GetMotionActor()->GetSet();
    ASSERT_NE(set, nullptr) << "the door's animation file was loaded";
    for (const char* animation : {"Door_01_Open", "Door_01_Close"})
        EXPECT_NE(set->FindAnimation(Crc32Strings(animation, nullptr, 0u)), nullptr) << animation;
    // Open was called before the loads had finished, and the door still remembers the opening
    // animation as its last one.
    EXPECT_EQ(gate->GetLastAnimation(), Crc32Strings("Door_01_Open", nullptr, 0u));

    // A moved, turned or disabled prop takes its model along.
    CLevelNode* crate = level.GetNode(11);
    // Checks the name so that a changed node order stops the test here, before it moves the wrong
    // prop.
    ASSERT_STREQ(crate->GetName(), "Crate_A");
    // 0.70710677 is the sine and cosine of 45 degrees, which keeps the quaternion at unit length:
    // 0.5 + 0.5 = 1.
    const Math::Quaternion turn{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    crate->SetPosition({1.0f, 2.0f, 3.0f});
    crate->SetOrientation(turn);
    crate->SetEnabled(false);
    // Position, rotation and hiding are all asked for first and land together in this one flush.
    FlushCommands();
    const QelRenderer::Link* crateLink = dynamic_cast<CLevelNodeTile*>(crate)->GetRenderModel()->GetLink();
    EXPECT_EQ(crateLink->GetPosition(), Math::FixedVector3::FromLocal({1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(crateLink->GetRotation(), turn);
    EXPECT_TRUE(crateLink->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    // The end of a battle brings a disabled prop back into view, so its model must lose the hidden
    // flag again.
    level.OnBattleEnd();
    EXPECT_FALSE(crateLink->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
}

TEST_F(WorldRender, ACoverOutlineIsAClosedRedStripThatARebuildReplaces)
{
    m_world->SetAssetRoot(TestSupport::BuiltDataRoot());
    m_world->LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp02_Gatehold.layout.xml");
    auto* cover = dynamic_cast<CLevelNodeCoverZone*>(m_world->GetLevel()->GetNode(8));
    ASSERT_NE(cover, nullptr);
    ASSERT_NE(cover->GetOutlineLink(), nullptr);
    {
        // The braces limit the lock to these reads, so it is released before BuildOutline changes
        // the octree below.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        const auto& entries = cover->GetOutlineLink()->GetHead().drawEntries;
        ASSERT_EQ(entries.size(), 1u);
        // One vertex more than there are points, because the first point is repeated to close the
        // strip: 4 points would give 5 vertices.
        EXPECT_EQ(entries[0].drawGeometry->GetGeometry()->GetVertexCount(),
                  static_cast<std::int32_t>(cover->GetPoints().Count() + 1));
    }
    // The arguments run alpha, red, green, blue, so this is opaque red.
    EXPECT_EQ(CLevelNodeCoverZone::OUTLINE_COLOUR, ColorToRgba32(1.0f, 1.0f, 0.0f, 0.0f));
    QelRenderer::LinkLibrary& library = m_world->GetOctree()->GetLibrary();
    // Links in use are all those the library holds less the free ones, as a released Link stays in
    // the library for reuse.
    const auto live = [&] { return library.GetLinkCount() - library.GetFreeCount(); };
    // Counted while the first outline exists, so an equal count after the rebuild means one Link
    // was released for the one taken. A leaked outline would raise it by one.
    const std::int32_t before = live();
    cover->BuildOutline(2.0f);
    ASSERT_NE(cover->GetOutlineLink(), nullptr);
    EXPECT_EQ(live(), before);  // the first outline went back to the octree
    EXPECT_EQ(cover->GetRadius(), std::sqrt(5.0f));
}
}
