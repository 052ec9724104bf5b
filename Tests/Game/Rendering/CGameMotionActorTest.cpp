/*
 * Runs motion actors, the bone modifiers and the world's lighting through a whole renderer on the
 * null Direct3D device, with an empty world whose octree holds the actors' Links. A created actor
 * joins a loading list; UpdateLoading, the octree's queued Link commands and a rendered frame then
 * carry it to its loaded state, which Frame does in that order. Changes to draw entries and
 * materials are posted to the render thread, so the tests call Settle before reading them. Link
 * and entry data are read under the octree's lock.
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
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/Ray.h"
#include "Config/CGameConfig.h"
#include "Game/Battle/WorldSceneFixture.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/BoneModifiers.h"
#include "Game/Rendering/ParameterBuffer.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"
#include "World/CFxLayoutPool.h"
#include "World/CHeightMap.h"
#include "World/CSunLight.h"
#include "World/CWorld.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace
{
using QelRenderer::Link;

// Takes the running program's path from Linux's /proc and goes up two levels, so /build/bin/tests
// gives /build. With the error code given, a failed read throws nothing and leaves an empty path.
std::filesystem::path BuildFolder()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

TEST(BuildModelPaths, PathsAreCutTo255Characters)
{
    MotionActorDesc desc;
    // 300 characters are too many even before the folder and the extension are added, so both
    // paths must be cut and still end in a zero.
    const std::string name(300, 'n');
    BuildModelPaths(desc, name.c_str(), true, false);
    EXPECT_EQ(std::strlen(desc.modelPath), 255u);
    EXPECT_EQ(std::strlen(desc.animationPath), 255u);
    EXPECT_EQ(desc.animated, 1);
    MotionActorDesc effect;
    // An effect gets another folder and extension and no animation path, even though the same
    // function fills both kinds.
    BuildModelPaths(effect, "Spark", false, true);
    EXPECT_STREQ(effect.modelPath, "3D/FX/Spark.layout");
    EXPECT_STREQ(effect.animationPath, "");
    EXPECT_EQ(effect.animated, 0);
    // The same description is filled again on purpose: the effect's paths must be replaced, and
    // the empty animation path filled.
    BuildModelPaths(effect, "Ogre", true, false);
    EXPECT_STREQ(effect.modelPath, "3D/Skins/Ogre.fbx");
    EXPECT_STREQ(effect.animationPath, "3D/Skins/Ogre.anim");
}

// Modes 1 and 3 bring the source's box along and end as 1. Modes 0 and 2 are copied as they are,
// and the destination keeps its own box, seen in the -7 it started with. The other fields, such as
// size and name, are copied in each of the cases.
TEST(MotionActorDesc, CopyTakesTheBoxOnlyFromADescriptionThatHasOne)
{
    struct Case
    {
        std::int32_t sourceMode;
        std::int32_t expectedMode;
        float expectedMin;
    };
    for (const Case& c : {Case{0, 0, -7.0f}, Case{2, 2, -7.0f}, Case{3, 1, -2.0f}, Case{1, 1, -2.0f}})
    {
        MotionActorDesc source;
        source.boxMode = c.sourceMode;
        source.boxMin[0] = -2.0f;
        source.size = 4.0f;
        CopyActorText(source.name, sizeof(source.name), "Copied");
        MotionActorDesc destination;
        destination.boxMin[0] = -7.0f;
        destination.CopyFrom(source);
        EXPECT_EQ(destination.boxMode, c.expectedMode) << c.sourceMode;
        EXPECT_EQ(destination.boxMin[0], c.expectedMin) << c.sourceMode;
        EXPECT_EQ(destination.size, 4.0f);
        EXPECT_STREQ(destination.name, "Copied");
    }
    const MotionActorDesc defaults;
    EXPECT_STREQ(defaults.name, "undefined");
    EXPECT_EQ(defaults.attachOption, 1);
    EXPECT_EQ(defaults.paintColours[5][2], 0.5f);
}

// A renderer owner on the null device with an empty world whose octree the actors live in.
class CGameMotionActorTest : public testing::Test
{
protected:
    // The two environment variables are set in the constructor, so they hold before SetUp makes
    // the renderer.
    CGameMotionActorTest() : m_headless("VARNHOLD_HEADLESS", "1"), m_backend("VARNHOLD_D3D9", "null") {}

    void SetUp() override
    {
        D3D9::ClearNullScript();
        // The video settings are shared by the whole process; they are kept here and put back in
        // TearDown so that later tests start from the same values.
        m_savedVideo = CGameConfig::Get().m_video;
        // The model paths are relative, such as "3D/Skins/Ogre.fbx", so the working folder decides
        // whether the files are found.
        m_folder.emplace(BuildFolder().string());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        // Remembers whether this call set up the thread's memory, so that TearDown ends only what
        // this fixture began.
        m_ownsKitMemory = Havok::InitThreadMemory("CGameMotionActorTest");
        m_renderer = std::make_unique<CRenderer>();
        m_renderer->SetHost(&m_host);
        std::uint32_t width = 320;
        std::uint32_t height = 240;
        ASSERT_TRUE(m_renderer->Init(&width, &height, 0, nullptr, false, false, false));
        // Made current before the world and the actors exist, because actors find their octree
        // through the current renderer's world.
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        // The renderer gets the world before Init runs, so Init already finds the two connected.
        m_renderer->SetWorld(m_world.get());
        m_world->Init();
        ASSERT_NE(m_world->GetOctree(), nullptr);
    }

    // The order follows who depends on whom: actors have Links in the world's octree, so they go
    // first, then the world, then the renderer. The renderer is also taken out as the current one
    // before it is destroyed. GoogleTest calls this even after a fatal failure in SetUp, hence the
    // checks for a missing renderer.
    void TearDown() override
    {
        for (CGameMotionActor* actor : m_actors)
            CGameMotionActor::Delete(actor);
        m_actors.clear();
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        m_renderer.reset();
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
        // Drops the events still queued, so none of them reaches a later test.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        D3D9::ClearNullScript();
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
        CGameConfig::Get().m_video = m_savedVideo;
    }

    // Keeps the actors it makes for TearDown to delete. A refused creation gives null, which is
    // returned but not kept.
    CGameMotionActor* Make(const MotionActorDesc& desc)
    {
        CGameMotionActor* actor = CGameMotionActor::Create(desc);
        if (actor != nullptr)
            m_actors.push_back(actor);
        return actor;
    }

    // One game frame: the loading actors, the world's Link commands (a pass's cull would run them), then the
    // renderer's frame, drawn to its end.
    void Frame()
    {
        // First in the frame, so that whatever the actors queue on their Links is run by the flush
        // below in the same frame.
        CGameMotionActor::UpdateLoading();
        {
            // The flush needs the octree locked; the inner block gives the lock back before the
            // renderer's frame begins.
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
            m_world->GetOctree()->FlushCommands();
        }
        m_renderer->Render(Common::Dt(16));
        Settle();
    }

    // Waits until the render thread has worked through what was posted so far: the query is made,
    // a scene end is posted after it, and the query's status turns to done once the thread has got
    // there. Without this wait a test would race with that thread.
    void Settle()
    {
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostEndScene(false);
        ASSERT_TRUE(ThreadsTest::WaitUntil([&] { return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }));
    }

    // Frames until the actor has left the loading list (at most about ten seconds).
    bool LoadFully(CGameMotionActor* actor)
    {
        // The sleep gives background loading time between frames. 600 rounds of 10 ms are six
        // seconds of sleep, and the frames themselves come on top.
        for (int i = 0; i < 600 && actor->IsListed(); ++i)
        {
            Frame();
            SDL_Delay(10);
        }
        return !actor->IsListed();
    }

    // The step mask of the actor's first draw entry whose effect has the name.
    std::uint32_t StepMaskOf(CGameMotionActor& actor, const char* effect)
    {
        return BattleTest::StepMaskOf(*m_world->GetOctree(), actor, effect);
    }

    // Whether the actor's first draw entry whose effect has the name carries the modifier.
    bool CarriesModifier(CGameMotionActor& actor, const char* effect, const QelRenderer::PropertyModifier* modifier)
    {
        QelRenderer::LOctreeRoot& octree = *m_world->GetOctree();
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
        for (const QelRenderer::Node& entry : actor.GetLink()->GetHead().drawEntries)
        {
            // Entries without geometry have no Property to ask and are passed over, as are those
            // drawn with another effect.
            if (entry.drawGeometry == nullptr || !IsEffectNamed(entry.drawGeometry->GetProperty().GetEffect(), effect))
                continue;
            const QelRenderer::Property& property = entry.drawGeometry->GetProperty();
            for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
                if (property.GetEntry(i).modifier == modifier)
                    return true;
            // Decides on the first entry with the effect; a later one that carries the modifier
            // does not count.
            return false;
        }
        return false;
    }

    // Counts under the lock, as attachments add their entries to this Link while frames run.
    std::size_t EntryCount(CGameMotionActor& actor)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        return actor.GetLink()->GetHead().drawEntries.size();
    }

    // Slot 4 of the Link's user data: the attachment list, as a file would hold it.
    void SetAttachmentList(CGameMotionActor& actor, std::uint32_t count, std::uint32_t entries, bool terminated)
    {
        // The count and the entries really present are separate arguments, so a test can claim
        // more entries than the slot has bytes for.
        std::vector<std::uint8_t> slot(4 + std::size_t(entries) * CGameMotionActor::ATTACHMENT_ENTRY_SIZE, 0);
        std::memcpy(slot.data(), &count, 4);
        for (std::uint32_t i = 0; i < entries; ++i)
        {
            std::uint8_t* entry = slot.data() + 4 + i * CGameMotionActor::ATTACHMENT_ENTRY_SIZE;
            // Three floats of offset, then the identity rotation. Entry i is offset by (i + 1, 0,
            // 0.5), so the second child stands at x = 2.
            const float offsetAndRotation[7] = {static_cast<float>(i + 1), 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
            std::memcpy(entry, offsetAndRotation, sizeof(offsetAndRotation));
            char* name = reinterpret_cast<char*>(entry + CGameMotionActor::ATTACHMENT_NAME_OFFSET);
            // The second form fills the whole name field with letters, leaving no zero inside the
            // entry to end it.
            if (terminated)
                std::strcpy(name, "3D/Dummies/dummy.FBX");
            else
                std::memset(name, 'a', CGameMotionActor::ATTACHMENT_NAME_SIZE);
        }
        // Four empty slots come first, so the list lands in slot 4.
        const std::vector<std::uint8_t> blob = QelRenderer::BuildUserDataBlob({{}, {}, {}, {}, slot});
        QelRenderer::UserData* node = m_world->GetBucket()->NewUserData();
        ASSERT_NE(node, nullptr);
        node->size = static_cast<std::uint32_t>(blob.size());
        node->blob = new std::uint8_t[blob.size()];
        std::memcpy(node->blob, blob.data(), blob.size());
        actor.GetLink()->SetUserDataList(node);
    }

    // The cheapest actor: a debug shape built in code, which needs no model file.
    static MotionActorDesc Box(float x = 0.0f)
    {
        MotionActorDesc desc;
        desc.kind = MotionActorDesc::KIND_DEBUG_BOX;
        desc.position = Math::FixedVector3::FromLocal({x, 0.0f, 0.0f});
        return desc;
    }

    // The one description here that loads a real model with an animation file; the flag chooses
    // whether it is drawn with the army painter's effect.
    static MotionActorDesc Skin(bool armyPainter)
    {
        MotionActorDesc desc;
        BuildModelPaths(desc, "unit_veskar_warden", true, false);
        desc.armyPainter = armyPainter ? 1 : 0;
        return desc;
    }

    TestSupport::ScopedEnvironment m_headless;
    TestSupport::ScopedEnvironment m_backend;
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    ConfigVideo m_savedVideo;

    // The least the renderer needs from its host: no editor, a clock standing at 0 and no camera.
    // It is declared before the renderer and so outlives it.
    class Host : public IRendererHost
    {
    public:
        bool IsEditor() const override { return false; }
        std::int64_t GetGameClock() const override { return 0; }
        void RequestRestart() override {}
        QelRenderer::Camera* GetCamera() const override { return nullptr; }
        QelRenderer::CameraPositionVisitor* GetCameraVisitor() const override { return nullptr; }
        void UpdateProjection(float) override {}
    } m_host;

    bool m_ownsKitMemory = false;
    std::unique_ptr<CRenderer> m_renderer;
    std::unique_ptr<CWorld> m_world;
    std::vector<CGameMotionActor*> m_actors;
};

TEST_F(CGameMotionActorTest, IdsCountUpWithTheScenesIndexInTheTopByte)
{
    CGameMotionActor* first = Make(Box());
    CGameMotionActor* second = Make(Box());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The lower 24 bits count the actors and the top 8 name the scene, so they are compared apart.
    EXPECT_EQ((second->GetId() & 0xFFFFFF), (first->GetId() & 0xFFFFFF) + 1);
    const std::uint32_t scene = static_cast<std::uint32_t>(m_world->GetOctree()->GetSceneIndex());
    // The low byte of the index: a process that made 256 scenes before this one wraps it.
    EXPECT_EQ(static_cast<std::uint32_t>(first->GetId()) >> 24, scene & 0xFFu);
    // The loading list starts at the newest actor and leads from each one to the one made before
    // it.
    EXPECT_EQ(CGameMotionActor::GetNewestLoading(), second);
    EXPECT_EQ(second->GetOlder(), first);
}

TEST_F(CGameMotionActorTest, WithoutAWorldOctreeNothingIsMadeOrListed)
{
    // Creation asks the current renderer for its world, so taking the world away from the renderer
    // is enough, although m_world still exists.
    m_renderer->SetWorld(nullptr);
    EXPECT_EQ(Make(Box()), nullptr);
    // The refused actor must not stay behind in the loading list, where the next UpdateLoading
    // would find it.
    EXPECT_EQ(CGameMotionActor::GetNewestLoading(), nullptr);
}

TEST_F(CGameMotionActorTest, DebugShapesFollowTheirTable)
{
    struct Case
    {
        std::int32_t kind;
        std::int32_t vertices;
        std::int32_t indices;
        float radius;
        const char* effect;
        std::uint32_t cleared;
    };
    // A shape starts with all 32 step bits set and loses those in the last column. The bounds box
    // loses only bit 3, which leaves 0xFFFFFFF7; the ring loses three. A box has 8 corners and 12
    // triangles, hence 36 indices, while the ring has 33 vertices and no indices.
    const Case cases[] = {
        {MotionActorDesc::KIND_DEBUG_BOX, 8, 36, 10.0f, "VertexColor", 1u << 18},
        {MotionActorDesc::KIND_DEBUG_CYLINDER, 66, 384, 10.0f, "DefaultWF", 1u << 18},
        {MotionActorDesc::KIND_RING, 33, 0, 5000.0f, "DefaultWF", (1u << 18) | (1u << 3) | (1u << 16)},
        {MotionActorDesc::KIND_BOUNDS_BOX, 8, 36, 10.0f, "DefaultWF", 1u << 3},
    };
    for (const Case& c : cases)
    {
        MotionActorDesc desc;
        desc.kind = c.kind;
        QelRenderer::DrawGeometry* draw = CreateDebugShape(desc);
        ASSERT_NE(draw, nullptr) << c.kind;
        ASSERT_NE(draw->GetGeometry(), nullptr);
        EXPECT_EQ(draw->GetGeometry()->GetVertexCount(), c.vertices) << c.kind;
        EXPECT_EQ(draw->GetGeometry()->GetIndexCount(), c.indices) << c.kind;
        EXPECT_EQ(draw->GetGeometry()->GetRadius(), c.radius) << c.kind;
        EXPECT_TRUE(IsEffectNamed(draw->GetProperty().GetEffect(), c.effect)) << c.kind;
        EXPECT_EQ(draw->GetProperty().GetStepMask(), ~c.cleared) << c.kind;
    }
    // A default description is of no shape kind, so it gives null and no fallback box.
    MotionActorDesc model;
    EXPECT_EQ(CreateDebugShape(model), nullptr);
}

TEST_F(CGameMotionActorTest, AShapeLeavesTheListAtItsFirstUpdateWithoutChildrenAndIsNeverReady)
{
    CGameMotionActor* actor = Make(Box());
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->IsListed());
    CGameMotionActor::UpdateLoading();
    EXPECT_FALSE(actor->IsListed());
    EXPECT_TRUE(actor->GetChildLinks().empty());
    EXPECT_FALSE(actor->IsReady());
    // A shape has no skeleton to animate, so a request for an animation gives null even after it
    // has left the list.
    EXPECT_EQ(actor->PlayAnimation(false, 0, true, 0.0f, 1.0f), nullptr);
    // The second Release must do nothing. TearDown still deletes this actor afterwards, so a
    // released actor can also be deleted.
    actor->Release();
    actor->Release();
    EXPECT_EQ(actor->GetLink(), nullptr);
}

TEST_F(CGameMotionActorTest, AnAttachmentListMakesItsChildrenInBothForms)
{
    MotionActorDesc following = Box();
    // With this set each list entry becomes a child Link of its own that follows the actor.
    // Without it the attachments' draw entries are joined to the actor's own Link and there are no
    // children to hold.
    following.boneChildren = 1;
    CGameMotionActor* bones = Make(following);
    CGameMotionActor* joined = Make(Box(3.0f));
    ASSERT_NE(bones, nullptr);
    ASSERT_NE(joined, nullptr);
    // Filled before the first Frame, because a shape reads its list at its first update and then
    // leaves the loading list.
    SetAttachmentList(*bones, 2, 2, true);
    SetAttachmentList(*joined, 2, 2, true);
    Frame();
    ASSERT_EQ(bones->GetChildLinks().size(), 2u);
    EXPECT_TRUE(joined->GetChildLinks().empty());
    // The joined form's file entries arrive on the actor's own Link once loaded and attached.
    ASSERT_TRUE(ThreadsTest::WaitUntil(
        [&]
        {
            Frame();
            // One entry is the box itself and the others come from the two attachments, which load
            // in the background and so need several frames.
            return EntryCount(*joined) >= 3;
        }));
    // The child Links keep their own entries, so the actor still has just its box.
    EXPECT_EQ(EntryCount(*bones), 1u);
    // One more frame, so that the children have been placed before their positions are read.
    Frame();
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
    // Bone-following children stand at the actor plus their offset.
    EXPECT_EQ(bones->GetChildLinks()[1]->GetPosition().x, 2000000);
    EXPECT_EQ(bones->GetChildLinks()[1]->GetPosition().z, 500000);
}

TEST_F(CGameMotionActorTest, AListLongerThanItsSlotOrANameWithoutItsEndMakesNoChild)
{
    struct Case
    {
        std::uint32_t count;
        std::uint32_t entries;
        bool terminated;
        const char* log;
    };
    // The first list claims one entry more than it has. The second claims so many that, at 28
    // bytes or more each, their total size does not fit in 32 bits, and a check on the wrapped
    // product could let it through. The third has the right length but names without an end.
    for (const Case& c : {Case{3, 2, true, "more than its slot holds"}, Case{0x0FFFFFFF, 1, true, "more than its slot"},
                          Case{2, 2, false, "unterminated name"}})
    {
        MotionActorDesc desc = Box();
        desc.boneChildren = 1;
        CGameMotionActor* actor = Make(desc);
        ASSERT_NE(actor, nullptr);
        SetAttachmentList(*actor, c.count, c.entries, c.terminated);
        testing::internal::CaptureStderr();
        // Updates this one actor and not the whole list, so the captured text is about this actor
        // alone.
        actor->Update();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(actor->GetChildLinks().empty()) << c.count;
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // The first and the last line break are the same one, so two bad names are still reported
        // once.
        EXPECT_EQ(log.find('\n'), log.rfind('\n')) << "one line: " << log;
    }
}

TEST_F(CGameMotionActorTest, RayTestsMissHiddenOrLoadingActorsAndHitFromInsideAtZero)
{
    CGameMotionActor* actor = Make(Box(5.0f));
    ASSERT_NE(actor, nullptr);
    Link* link = actor->GetLink();
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
        // No frame runs in this test, so the commands that creation queued on the Link are carried
        // out here.
        m_world->GetOctree()->FlushCommands();
    }
    // The model's box in slot 0: min, max, kind finite.
    std::vector<std::uint8_t> box(CGameMotionActor::BOX_SIZE, 0);
    const float corners[6] = {-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 2.0f};
    const std::uint32_t finite = 1;
    std::memcpy(box.data(), corners, sizeof(corners));
    // The kind follows the six corner floats, at byte 24.
    std::memcpy(box.data() + 24, &finite, 4);
    const std::vector<std::uint8_t> blob = QelRenderer::BuildUserDataBlob({box});
    QelRenderer::UserData* node = m_world->GetBucket()->NewUserData();
    node->size = static_cast<std::uint32_t>(blob.size());
    node->blob = new std::uint8_t[blob.size()];
    std::memcpy(node->blob, blob.data(), blob.size());
    link->SetUserDataList(node);

    // MakeRay takes the direction first and the origin second. The box reaches from -1 to 1 in x
    // around the actor at x = 5, so a ray from x = 0 enters it at 4.
    const Math::Ray through = Math::MakeRay({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    const ActorRayHit hit = CGameMotionActor::IntersectRay(through, actor);
    EXPECT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(hit.distance, 4.0f);
    // The origin lies inside the box, so the distance is 0 and not the way to the far side.
    const ActorRayHit inside = CGameMotionActor::IntersectRay(Math::MakeRay({0.0f, 1.0f, 0.0f}, {5.0f, 0.0f, 1.0f}),
                                                              actor);
    EXPECT_TRUE(inside.hit);
    EXPECT_EQ(inside.distance, 0.0f);
    // The same direction but five units to the side in y, where the box ends at 1.
    EXPECT_FALSE(CGameMotionActor::IntersectRay(Math::MakeRay({1.0f, 0.0f, 0.0f}, {0.0f, 5.0f, 1.0f}), actor).hit);
    // One flag at a time, cleared again afterwards, so each is shown to prevent the hit by itself.
    for (const std::uint32_t flag : {Link::FLAG_HIDDEN, Link::FLAG_NOT_LOADED})
    {
        link->SetFlags(flag);
        EXPECT_FALSE(CGameMotionActor::IntersectRay(through, actor).hit) << flag;
        link->ClearFlags(flag);
    }
    EXPECT_FALSE(CGameMotionActor::IntersectRay(through, nullptr).hit);
}

// A ring drawn with the army painter's effect shows in its step bits what was posted, in posting order.
TEST_F(CGameMotionActorTest, StepUpdatesPostOnlyWhatChangesAndClearingWins)
{
    MotionActorDesc desc;
    desc.kind = MotionActorDesc::KIND_RING;
    // Step updates pick draw entries by the name of their effect, so the ring is given the army
    // painter's effect to be reachable without loading a skin.
    desc.effectOverride = m_renderer->GetRenderThread()->GetDefaultBucket()->GetEffect("ArmyPainter", nullptr, false);
    CGameMotionActor* actor = Make(desc);
    ASSERT_NE(actor, nullptr);
    // The two pairs of bits the army painter switches between: turning it on sets the forward pair
    // and clears the opaque pair, turning it off does the reverse.
    const std::uint32_t forward = (1u << 2) | (1u << 4);
    const std::uint32_t opaque = (1u << 5) | (1u << 13);
    actor->SetArmyPainterMode(false);  // already off: would clear the forward bits
    // The masks are first the bits to clear, then the bits to set. Without an effect name nothing
    // is posted, so bit 0 survives; the next call has two empty masks and changes nothing either.
    CGameMotionActor::UpdateRenderStep(nullptr, actor, 1, 0);
    CGameMotionActor::UpdateRenderStep("ArmyPainter", actor, 0, 0);
    Settle();
    EXPECT_EQ(StepMaskOf(*actor, "ArmyPainter") & (forward | opaque | 1u), forward | opaque | 1u);

    actor->SetArmyPainterMode(true);
    // Clears by hand the pair that the mode has just set. If the repeated call below posted again,
    // the pair would come back and the check would fail.
    CGameMotionActor::UpdateRenderStep("ArmyPainter", actor, forward, 0);
    actor->SetArmyPainterMode(true);  // a second pair would set the forward bits again
    Settle();
    EXPECT_TRUE(actor->IsArmyPainterOn());
    EXPECT_EQ(StepMaskOf(*actor, "ArmyPainter") & (forward | opaque), 0u);

    // Bit 0 named in both masks ends cleared; bit 1 only set; bit 22 is never touched.
    CGameMotionActor::UpdateRenderStep("ArmyPainter", actor, 0x3 | (1u << 22), 0x1);
    // Run after the call above, this one sets bit 1 again and names bit 0 in both masks. The
    // expected bits 0 and 1 are therefore the outcome of the two calls in this order.
    CGameMotionActor::UpdateRenderStep("ArmyPainter", actor, 0x1 | (1u << 22), 0x3);
    Settle();
    std::uint32_t mask = StepMaskOf(*actor, "ArmyPainter");
    EXPECT_EQ(mask & 0x1, 0u);
    EXPECT_NE(mask & 0x2, 0u);
    EXPECT_NE(mask & (1u << 22), 0u);
    // Another effect's name leaves the ring alone.
    CGameMotionActor::UpdateRenderStep("DefaultWF", actor, 0x2, 0);
    Settle();
    EXPECT_EQ(StepMaskOf(*actor, "ArmyPainter"), mask);
}

TEST_F(CGameMotionActorTest, ASkinLoadsAnimatesAndMovesBetweenTheArmyPaintersSteps)
{
    CGameMotionActor* actor = Make(Skin(true));
    ASSERT_NE(actor, nullptr);
    // The skin is not loaded yet, so there is nothing to animate and the result is null, as for a
    // shape.
    EXPECT_EQ(actor->PlayAnimation(false, 0, true, 0.0f, 1.0f), nullptr);
    ASSERT_TRUE(LoadFully(actor));
    EXPECT_TRUE(actor->IsReady());
    EXPECT_TRUE(actor->GetChildLinks().empty());
    const std::uint32_t forward = (1u << 2) | (1u << 4);
    const std::uint32_t opaque = (1u << 5) | (1u << 13);
    // The mode is off after loading: the actor has taken the forward pair out and kept the opaque
    // pair before any call from here.
    EXPECT_EQ(StepMaskOf(*actor, "ArmyPainter") & forward, 0u);
    EXPECT_EQ(StepMaskOf(*actor, "ArmyPainter") & opaque, opaque);
    EXPECT_TRUE(CarriesModifier(*actor, "ArmyPainter", actor->GetMaterial())) << "the painter's colours";
    // Switching goes both ways, and exactly one pair is set after each switch, so the skin is
    // drawn in one group of steps and not in both.
    actor->SetArmyPainterMode(true);
    Settle();
    EXPECT_EQ(StepMaskOf(*actor, "ArmyPainter") & (forward | opaque), forward);
    actor->SetArmyPainterMode(false);
    Settle();
    EXPECT_EQ(StepMaskOf(*actor, "ArmyPainter") & (forward | opaque), opaque);
}

// A colour set while the skin's Link is still loading reaches its own material at once, not only once the
// material has joined the Link's entries (a visit of the Link alone could miss it and lose the colour).
TEST_F(CGameMotionActorTest, AColourSetWhileTheSkinLoadsReachesItsOwnMaterial)
{
    CGameMotionActor* actor = Make(Skin(true));
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->GetMaterial(), nullptr);
    // Reads the colour straight from the actor's material. The -1 it starts with is no valid
    // colour, so a parameter that was not found would show.
    const auto outline = [&]
    {
        std::array<float, 3> colour{-1.0f, -1.0f, -1.0f};
        actor->GetMaterial()->GetParameter("OUTLINE_COLOR", colour.data(), 1, 0, sizeof(colour));
        return colour;
    };
    actor->SetOutlineColor(0.0f, 0.0f, 1.0f);
    // Settle runs only what was posted to the render thread. It does not flush the octree's
    // commands as Frame does, so the Link is still unloaded when the colour is read.
    Settle();
    ASSERT_FALSE(actor->GetLink()->IsLoaded());  // no Link command has run yet
    EXPECT_EQ(outline(), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    // Loading must not put a default colour over the one set earlier, so it is read once more
    // afterwards.
    ASSERT_TRUE(LoadFully(actor));
    EXPECT_EQ(outline(), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(CarriesModifier(*actor, "ArmyPainter", actor->GetMaterial()));
}

// Children hung on a loaded skin's bones follow its pose: its overhead bone "Dummy01" stands 2.1 above the root
// and no animation moves it. The Link is turned a quarter round z and scaled twice.
TEST_F(CGameMotionActorTest, ChildrenOnASkinsBonesFollowThePoseAndOneOnABoneItLacksStaysHidden)
{
    CGameMotionActor* actor = Make(Skin(false));
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(LoadFully(actor));
    ASSERT_TRUE(actor->IsReady());
    Frame();  // a pose for the frame the render thread reads
    CHavokChildListModifier* list = NewHavokChildListModifier();
    ASSERT_NE(list, nullptr);
    // This reference keeps the list alive for the test; the Release near the end matches it.
    list->AddRef();
    list->Bind(m_renderer->GetAnimManager());
    QelRenderer::LOctreeRoot& octree = *m_world->GetOctree();
    Link* turned = octree.CreateLink();
    Link* straight = octree.CreateLink();
    Link* lacking = octree.CreateLink();
    Link* follower = octree.CreateLink();
    const float offset[3] = {0.5f, 0.0f, 0.0f};
    const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    list->AddChild(turned, offset, 0, "Dummy01", 0, identity);
    // The child with 2 in this place takes the bone's position but keeps its own rotation, while
    // those with 0 turn with the Link. Otherwise the two are added alike, so only the rotation may
    // differ.
    list->AddChild(straight, offset, 0, "Dummy01", 2, identity);
    list->AddChild(lacking, offset, 0, "NoSuchBone", 0, identity);
    list->AddChild(follower, offset, 0, "NO_BONE", 0, identity);
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
        // A changed copy, handed to the list directly; the actor's own Link stays where it is.
        QelRenderer::LinkTransform at = actor->GetLink()->GetHead();
        at.position = Math::FixedVector3::FromLocal({3.0f, 0.0f, 0.0f});
        at.rotation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 3.14159265f / 2.0f);  // +x turns to +y
        at.scale = 2.0f;
        list->FollowLink(at);

        // Converts to the fixed-point units of the Links, a million to one. The tolerance of 20 is
        // 0.00002 world units, room for float rounding.
        const auto near = [](const Link* link, float x, float y, float z)
        {
            const Math::FixedVector3 p = link->GetPosition();
            EXPECT_NEAR(p.x, x * 1e6, 20.0);
            EXPECT_NEAR(p.y, y * 1e6, 20.0);
            EXPECT_NEAR(p.z, z * 1e6, 20.0);
        };
        // Bone and offset scaled and turned with the Link: (0.5, 0, 2.1) becomes (0, 1, 4.2).
        EXPECT_FALSE(turned->HasFlags(Link::FLAG_HIDDEN));
        near(turned, 3.0f, 1.0f, 4.2f);
        EXPECT_EQ(turned->GetRotation(), at.rotation);
        near(straight, 3.0f, 1.0f, 4.2f);
        EXPECT_EQ(straight->GetRotation(), Math::Quaternion());
        // The bone the skeleton lacks is searched once and the child stays hidden where it was.
        EXPECT_TRUE(lacking->HasFlags(Link::FLAG_HIDDEN));
        // The index tells a bone that was looked for and not found from one not yet looked for, so
        // the search need not be repeated with each call.
        EXPECT_EQ(list->GetChild(2).boneIndex, CHavokChildListModifier::BONE_ABSENT);
        near(lacking, 0.0f, 0.0f, 0.0f);
        // The Link's own child: the offset turned but not scaled.
        near(follower, 3.0f, 0.5f, 0.0f);
    }
    float root[3];
    list->GetRootOffset(root);
    // The height of 2.1 is doubled by the scale. The Link's own position is left out: x is 0 here
    // and not 3.
    EXPECT_NEAR(root[2], 4.2f, 1e-4f);
    EXPECT_NEAR(root[0], 0.0f, 1e-4f);
    // The list still points at the four Links, so it is let go before they are destroyed.
    list->Release();
    for (Link* link : {turned, straight, lacking, follower})
        octree.DestroyLink(link);
}

// A weapon's bone matrix and its trail's live sample, from the same pose: "Dummy01" unturned at (0, 0, 2.1).
TEST_F(CGameMotionActorTest, TheBoneMatrixAndTheTrailsLiveSampleComeFromTheSkinsPose)
{
    CGameMotionActor* actor = Make(Skin(false));
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(LoadFully(actor));
    // Loading ends before a pose exists for the render thread to read, so one more frame is drawn.
    Frame();
    using QelRenderer::InputElementDesc;
    RenderingTest::ParameterBuffer bone({InputElementDesc::Make("BONEMAT", QelRenderer::FORMAT_FLOAT4X4)});
    RenderingTest::ParameterBuffer trailBuffer(
        {InputElementDesc::Make("TRAILTRANSFORMS", QelRenderer::FORMAT_FLOAT4X2, 20),
         InputElementDesc::Make("CURRENTTIME", 114), InputElementDesc::Make("OPACITY", 114)});
    CHavokAttachmentModifier attachment;
    // Bound to the same animation manager but to a bone the skeleton does not have, so it differs
    // from the other attachment in the name alone.
    CHavokAttachmentModifier lacking;
    CTrailModifier trail;
    attachment.Bind(m_renderer->GetAnimManager(), "Dummy01");
    lacking.Bind(m_renderer->GetAnimManager(), "NoSuchBone");
    trail.Bind(m_renderer->GetAnimManager(), "Dummy01");
    trail.SetOpacity(1.0f);

    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_world->GetOctree());
    QelRenderer::LinkTransform at = actor->GetLink()->GetHead();
    at.position = Math::FixedVector3::FromLocal({3.0f, 0.0f, 0.0f});
    at.rotation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 3.14159265f / 2.0f);
    at.scale = 2.0f;
    // The matrix is the bone's within the model: although the Link is moved, turned and scaled,
    // the height stays 2.1 and the rotation stays unturned.
    ASSERT_TRUE(attachment.WriteBoneMatrix(bone.Target(), &at));
    // Row-major: the bone's position in the last element of the first three rows, its unturned rotation.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2.1f, 0, 0, 0, 1};
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(bone.Read<float>("BONEMAT", i), expected[i], 1e-5f) << i;
    // Writes into the same buffer, so the 2.1 left by the first attachment must really be
    // overwritten. Elements 0, 5, 10 and 15 are the diagonal.
    ASSERT_TRUE(lacking.WriteBoneMatrix(bone.Target(), &at));
    for (std::uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(bone.Read<float>("BONEMAT", i), i % 5 == 0 ? 1.0f : 0.0f) << i;  // the identity

    // Unlike the bone matrix, the trail's sample is in the world: (3, 0, 0) plus twice (0, 0, 2.1)
    // gives (3, 0, 4.2).
    ASSERT_TRUE(trail.WriteTrail(trailBuffer.Target(), at, 1.0f));
    // Scaled and turned with the Link; the sample turned as the Link times the bone.
    EXPECT_NEAR(trail.GetSample(0).position[0], 3.0f, 1e-5f);
    EXPECT_NEAR(trail.GetSample(0).position[1], 0.0f, 1e-5f);
    EXPECT_NEAR(trail.GetSample(0).position[2], 4.2f, 1e-5f);
    // The bone itself is unturned, so the product of the two rotations is the Link's alone.
    EXPECT_NEAR(trail.GetSample(0).rotation[2], at.rotation.z, 1e-5f);
    EXPECT_NEAR(trail.GetSample(0).rotation[3], at.rotation.w, 1e-5f);
}

// The world's light settings and shared meshes, over the renderer owner's frame material.
class CWorldLightingTest : public CGameMotionActorTest
{
protected:
    void SetUp() override
    {
        // The base makes the renderer and the world; only then can the contexts be created, and
        // the frame material with them.
        CGameMotionActorTest::SetUp();
        m_renderer->CreateRenderContexts();
        ASSERT_NE(m_renderer->GetFrameMaterial(), nullptr);
    }

    // Reads a parameter of the frame material, starting from -99 so that a value never written
    // stands out. It hides the base fixture's Frame, which must be called with its class name in
    // these tests.
    std::vector<float> Frame(const char* name, std::uint32_t count)
    {
        std::vector<float> values(count, -99.0f);
        m_renderer->GetFrameMaterial()->GetParameter(name, values.data(), 1, 0, count * sizeof(float));
        return values;
    }
};

TEST_F(CWorldLightingTest, DaytimePlacesTheSunAndTheLightComesFromIt)
{
    // At a quarter of the day the sun stands at (-50, 0, 50). The light direction is that position
    // at length 1: 50 / 70.71 = 0.7071, so it points towards the sun and not away from it.
    m_world->SetDaytime(0.25f);
    const CSunLight* sun = m_world->GetSunLight();
    ASSERT_NE(sun, nullptr);
    EXPECT_FLOAT_EQ(sun->position[0], -50.0f);
    // The sun's place on its arc is only near zero here, so this is compared with a tolerance.
    EXPECT_NEAR(sun->position[1], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(sun->position[2], 50.0f);
    const std::vector<float> direction = Frame("LIGHTDIRECTION", 3);
    EXPECT_NEAR(direction[0], -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(direction[1], 0.0f, 1e-5f);
    EXPECT_NEAR(direction[2], std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(Frame("DAYTIME", 1)[0], 0.25f);
    EXPECT_EQ(Frame("SKYCOLOR", 3), (std::vector<float>{0.5f, 0.5f, 0.5f}));

    const float sunColor[3] = {1.0f, 0.5f, 0.25f};
    // Intensity and colour share one parameter, the intensity in its fourth value. Setting the
    // colour afterwards must leave the 2 in place.
    m_world->SetSunIntensity(2.0f);
    m_world->SetSunColor(sunColor);
    EXPECT_EQ(Frame("SUNCOLOR", 4), (std::vector<float>{1.0f, 0.5f, 0.25f, 2.0f}));
    float read[3];
    m_world->GetSunColor(read);
    EXPECT_EQ(read[1], 0.5f);
}

TEST_F(CWorldLightingTest, TheFrameHandsTheWorldsSkyColourToThePostEffectsSceneColour)
{
    CPostEffectContext* post = m_renderer->GetPostEffects();
    ASSERT_NE(post, nullptr);
    ASSERT_NE(post->GetSceneColourMaterial(), nullptr);
    const float sky[3] = {0.25f, 0.5f, 0.75f};
    m_world->SetSkyColor(sky);
    // Rendering the frame is what hands the colour on to the post effects' own material; the
    // world's setter writes the frame material.
    m_renderer->Render(Common::Dt{16});
    Settle();
    std::vector<float> read(3, -99.0f);
    post->GetSceneColourMaterial()->GetParameter("SKYCOLOR", read.data(), 1, 0, 3 * sizeof(float));
    EXPECT_EQ(read, (std::vector<float>{0.25f, 0.5f, 0.75f}));
}

TEST_F(CWorldLightingTest, MapSizeSetsTheWorldBoundAndTheQuadIsMadeOnce)
{
    // The map is centred on the origin, so a size of 100 by 60 reaches from -50 to 50 and from -30
    // to 30.
    m_world->SetMapSize(100, 60, nullptr, nullptr, nullptr);
    EXPECT_EQ(Frame("WORLDBOUND", 4), (std::vector<float>{-50.0f, -30.0f, 50.0f, 30.0f}));
    QelRenderer::Geometry* quad = m_world->CreateQuadMesh();
    ASSERT_NE(quad, nullptr);
    // The second call returns the same mesh, so callers share it and must not treat it as theirs
    // alone.
    EXPECT_EQ(m_world->CreateQuadMesh(), quad);
    EXPECT_EQ(quad->GetVertexCount(), 4);
    EXPECT_EQ(quad->GetIndexCount(), 6);
    EXPECT_EQ(quad->GetRadius(), 10.0f);
}

TEST_F(CWorldLightingTest, WindReachesTheSharedWindParameters)
{
    m_world->SetWind(3.0f, 0.5f);
    // The wind parameters are read only after the render thread has caught up with what SetWind
    // posted.
    Settle();
    float speed = 0.0f;
    float strength = 0.0f;
    m_renderer->GetWindMaterial()->GetParameter("WINDSPEED", &speed, 1, 0, sizeof(speed));
    m_renderer->GetWindMaterial()->GetParameter("WINDSTRENGTH", &strength, 1, 0, sizeof(strength));
    EXPECT_EQ(speed, 3.0f);
    EXPECT_EQ(strength, 0.5f);
}

// The frame's first pass puts back the states the passes after it expect, with an item that has no geometry: its
// effect's pass runs and nothing is drawn.
TEST_F(CWorldLightingTest, TheRestorePassSetsItsThreeStatesWithoutADraw)
{
    // The renderer's loading counts only loads already begun, and the restore effect's begins at a frame's end
    // (its first compile), then still needs its compile on the render thread: frames run until it is compiled.
    QelRenderer::EffectCompiler* effect =
        m_renderer->GetRenderThread()->GetDefaultBucket()->GetEffect("Restore", nullptr, false);
    // Waits on the compiled effect itself, drawing another frame with each try, because one frame
    // only starts the load.
    ASSERT_TRUE(ThreadsTest::WaitUntil(
        [&]
        {
            CGameMotionActorTest::Frame();
            return effect->GetEffect() != nullptr;
        },
        "the restore effect's compile"));
    CRenderContext* restore = m_renderer->GetContexts().front();
    ASSERT_STREQ(restore->GetName(), "Restore");
    // Opened before the log is fetched and kept to the end of the test, so the device's calls are
    // recorded throughout.
    const D3D9::NullCallRecordingScope recording;
    D3D9::IDirect3DDevice9* device = m_renderer->GetDevice()->GetDevice();
    D3D9::NullCallLog* log = D3D9::GetNullCallLog(device);
    ASSERT_NE(log, nullptr);
    ThreadsTest::Trace trace;
    ThreadsTest::ItemOptions before;
    before.lane = 1;  // the immediate draw's lane, so the order holds
    // Sets each of the three states to something other than what is expected later, so a pass that
    // did nothing would fail. Clearing the log last leaves only the calls that follow.
    before.work = [&]
    {
        device->SetRenderState(D3D9::D3DRS_ZENABLE, 0);
        device->SetRenderState(D3D9::D3DRS_CULLMODE, D3D9::D3DCULL_CW);
        device->SetRenderState(D3D9::D3DRS_ALPHABLENDENABLE, 1);
        log->Clear();
    };
    std::vector<std::string> calls;
    // Starts at 1 so that the check for no draws cannot pass unless the item below has run and
    // counted.
    std::size_t draws = 1;
    D3D9::DWORD states[3] = {};
    ThreadsTest::ItemOptions after;
    after.lane = 1;
    after.work = [&]
    {
        // The parameter blocks of the empty Property come before: the passes are what counts.
        const auto begin = std::find(log->effectCalls.begin(), log->effectCalls.end(), "Begin 7");
        calls.assign(begin, log->effectCalls.end());
        draws = log->draws.size();
        device->GetRenderState(D3D9::D3DRS_ZENABLE, &states[0]);
        device->GetRenderState(D3D9::D3DRS_CULLMODE, &states[1]);
        device->GetRenderState(D3D9::D3DRS_ALPHABLENDENABLE, &states[2]);
    };
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    // The three go to the render thread in this order and lane, so the states are spoiled,
    // restored and then read, with no other work of this test between them.
    thread->PostWork(new ThreadsTest::RenderItem(trace, "before", before));
    restore->Render(*m_renderer);
    thread->PostWork(new ThreadsTest::RenderItem(trace, "after", after));
    Settle();
    // Checked first, because the values below are filled in by that item on the render thread.
    ASSERT_EQ(trace.Count("after"), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"Begin 7", "BeginPass 0", "CommitChanges", "EndPass", "End"}));
    EXPECT_EQ(draws, 0u);
    EXPECT_EQ(states[0], D3D9::D3DZB_TRUE);
    EXPECT_EQ(states[1], D3D9::D3DCULL_NONE);
    EXPECT_EQ(states[2], 0u);
}

// A world made again after a battle left while paused (user, system or a desync's pause) starts with neither the
// pause look nor the paused frame.
TEST_F(CWorldLightingTest, InitClearsBothOfTheRenderersPauseFlags)
{
    m_renderer->m_paused = true;
    m_renderer->m_pauseDisplay = true;
    // SetUp has already run Init once, so the world is unloaded before it is set up again, as
    // after a battle.
    m_world->Unload();
    m_world->Init();
    EXPECT_FALSE(m_renderer->m_paused);
    EXPECT_FALSE(m_renderer->m_pauseDisplay);
}

TEST_F(CGameMotionActorTest, TheEffectPoolReusesTheLastIdleInstanceOfANameShownAndRestarted)
{
    CFxLayoutPool pool;
    std::int32_t id = 0;
    std::int32_t sameId = 0;
    // The id stands for the name: both instances of "Spark" give the same one, and it is what
    // Recycle files them under.
    IFxInstance* first = pool.Acquire("Spark", {1.0f, 0.0f, 0.0f}, id);
    IFxInstance* second = pool.Acquire("Spark", {2.0f, 0.0f, 0.0f}, sameId);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(id, sameId);
    pool.Recycle(id, first);
    pool.Recycle(id, second);
    // A null instance is ignored and adds nothing, so the idle count stays at 2.
    pool.Recycle(id, nullptr);
    EXPECT_EQ(pool.GetIdleCount(id), 2u);
    EXPECT_NE(second->GetLinkFlags() & Link::FLAG_HIDDEN, 0u);

    IFxInstance* again = pool.Acquire("Spark", {5.0f, 0.0f, 0.0f}, sameId);
    // The one recycled last comes back first; the other stays idle.
    EXPECT_EQ(again, second);
    EXPECT_EQ(pool.GetIdleCount(id), 1u);
    EXPECT_EQ(again->GetLinkFlags() & Link::FLAG_HIDDEN, 0u);
    // The restart's visitor holds the Link's alive check off until it has run.
    EXPECT_NE(again->GetLinkFlags() & Link::FLAG_ALIVE_SUPPRESSED, 0u);
    std::int32_t otherId = 0;
    // Another name gets its own id and a new instance, although an idle "Spark" is waiting.
    IFxInstance* other = pool.Acquire("Smoke", {0.0f, 0.0f, 0.0f}, otherId);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_NE(otherId, id);
    // Both are given back before the pool leaves scope, which happens before TearDown removes the
    // world.
    pool.Recycle(id, again);
    pool.Recycle(otherId, other);
}
}
