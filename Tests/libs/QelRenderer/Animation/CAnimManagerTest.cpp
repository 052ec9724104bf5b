/*
 * Runs animated skins from a file on disk to the bone palettes and particles that read them. An
 * actor is registered with the render thread and joins the set of its file; once the file has
 * loaded, the manager's next Step binds the actor to a skeleton. Later steps move its animations
 * on, SampleForDraw stores the pose for the current frame, and palettes and attached particles
 * read that stored pose. Tests must keep this order, since a reader before SampleForDraw would
 * find no pose for the frame. The fixture's manager is shared by the thread, the actors and the
 * hierarchies.
 */
#include "Platform/Havok/AnimFile.h"
#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/AnimationControl.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Animation/AddHavokChildVisitor.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/CMographActor.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Particles/ParticleSystem.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Support/TempFolder.h"
#include "libs/QelRenderer/Particles/ParticleBufferFixture.h"
#include "libs/QelRenderer/Scene/GeneratorFixture.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace
{
using QelRenderer::CAnimManager;
using QelRenderer::CMographActor;
using QelRenderer::CMotionActor;
using QelRenderer::Link;
using QelRenderer::QueryBase;
using QelRenderer::spQuery;
using ThreadsTest::WaitUntil;

// Relative on purpose: SetUp moves into a temporary folder, where this file is written. The same
// text, hashed by Key, is the id of the set.
constexpr const char* SKIN = "Data/3D/Skins/Fixture.anim";

// Root, Arm (1 up) and Hand (1 along x), with "Swing" turning Arm a quarter about z over 1 s.
Havok::AnimFile FixtureFile()
{
    Havok::AnimFile file;
    file.boneCount = 3;
    // Each bone names its parent by index, with -1 for the root, and a parent comes before its
    // children.
    file.bones = {{"Root", -1, {}}, {"Arm", 0, {}}, {"Hand", 1, {}}};
    // Translations are relative to the parent, so at rest the hand is at (1, 1, 0) in the model.
    file.bones[1].reference.translation[1] = 1.0f;
    file.bones[2].reference.translation[0] = 1.0f;
    Havok::AnimFileAnimation swing;
    swing.name = "Swing";
    swing.lengthS = 1.0f;
    swing.frameCount = 2;
    Havok::AnimFileTrack track;
    // Only the arm has a track. The root and the hand keep their reference transforms, and the
    // hand moves because its parent turns.
    track.bone = 1;
    track.keys = {file.bones[1].reference, file.bones[1].reference};
    // z and w both equal to sqrt(0.5) is a rotation of 90 degrees about z, as the sine and cosine
    // of 45 degrees are equal.
    track.keys[1].rotation[2] = track.keys[1].rotation[3] = std::sqrt(0.5f);
    swing.tracks.push_back(track);
    file.animations.push_back(swing);
    return file;
}

std::uint32_t Key(const char* name)
{
    return QelRenderer::AnimationSetKey(name);  // names and files share the standard CRC-32
}

// Writes the skin files, starts a render thread and ties the manager to it, afresh for each test.
class AnimManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The result tells whether this call set the memory up, so that TearDown ends only what
        // this fixture began.
        m_ownsMemory = Havok::InitThreadMemory("AnimManagerTest");
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Path());
        std::filesystem::create_directories("Data/3D/Skins");
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(Havok::WriteAnimFile(FixtureFile(), bytes));
        WriteFile(SKIN, bytes);
        // The first byte holds the version, so this file is like the good one except that it
        // claims version 2.
        bytes[0] = 2;
        WriteFile("Data/3D/Skins/Version2.anim", bytes);
        m_thread = std::make_unique<QelRenderer::RenderThread>();
        // Loading goes through the thread, which needs the manager before the first actor is
        // registered.
        m_thread->SetAnimManager(&m_manager);
    }
    void TearDown() override
    {
        // The sets go first, while the thread and the Links they refer to still exist. The old
        // folder is restored before m_folder is destroyed, since the current folder cannot be
        // removed on Windows.
        m_manager.Clear();
        m_thread->ReleaseRenderer();
        m_thread.reset();
        std::filesystem::current_path(m_previous);
        if (m_ownsMemory)
            Havok::QuitThreadMemory();
    }
    static void WriteFile(const char* path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    // Registers a new actor of the Link; the set's ready query goes to query.
    CMotionActor* Register(Link& link, const char* file, spQuery& query)
    {
        // Created with new and handed over: RemoveInstance deletes it later, so tests keep only a
        // borrowed pointer.
        CMotionActor* actor = new CMotionActor(&link);
        // Not an ASSERT, which returns without a value and so cannot stand in a function that
        // returns one.
        EXPECT_NE(m_thread->LoadAnimatedActor(file, &link, actor, query), nullptr);
        return actor;
    }
    // Steps the manager as the game does each frame until the query is done.
    bool StepUntilReady(const spQuery& query)
    {
        return WaitUntil(
            [&]
            {
                // The stepping is part of the condition, so each poll also moves time on by 50 ms.
                // The number of polls varies, so animations are started only after this wait.
                m_manager.Step(50.0f);
                return query.GetStatus() == QueryBase::STATUS_DONE;
            });
    }

    // A new actor of the Link, bound once its set has loaded (null when it is not); id and index: its handle.
    CMotionActor* RegisterAndBind(Link& link, std::int32_t& id, std::int32_t& index)
    {
        spQuery query;
        CMotionActor* actor = Register(link, SKIN, query);
        if (!StepUntilReady(query))
            return nullptr;
        // A finished query means loaded, not yet bound; binding takes one more step. Zero
        // milliseconds binds without moving time on.
        m_manager.Step(0.0f);
        link.GetInstanceHandle(id, index);
        return actor->GetAnimatedSkeleton() != nullptr ? actor : nullptr;
    }
    // Links outlive the manager's sets, as the game releases its models' instances before their Links.
    Link& NewLink() { return *m_links.emplace_back(std::make_unique<Link>()); }

    bool m_ownsMemory = false;
    // Declared before m_manager and so destroyed after it. Each Link is allocated on its own, so
    // that its address holds when the vector grows.
    std::vector<std::unique_ptr<Link>> m_links;
    TestSupport::TempFolder m_folder;
    std::filesystem::path m_previous;
    CAnimManager m_manager;
    std::unique_ptr<QelRenderer::RenderThread> m_thread;
};

// Follows one actor from registration to playing, including the calls that must give nothing
// before it is bound or for an unknown animation.
TEST_F(AnimManagerTest, AFileLoadedOnTheThreadsBindsItsActorsAtTheNextStepAndTheyPlay)
{
    Link& link = NewLink();
    spQuery query;
    CMotionActor* actor = Register(link, SKIN, query);
    // The id is set at registration, before the file is loaded. The key is an unsigned CRC, so it
    // may turn negative here.
    EXPECT_EQ(link.GetId(), static_cast<std::int32_t>(Key(SKIN)));
    EXPECT_EQ(query.GetStatus(), QueryBase::STATUS_QUEUED);
    EXPECT_EQ(actor->PlayAnimation(Key("Swing"), true, 0.0f, 1.0f, false, false), nullptr);  // not bound yet

    ASSERT_TRUE(StepUntilReady(query));
    m_manager.Step(50.0f);
    ASSERT_NE(actor->GetAnimatedSkeleton(), nullptr);
    std::int32_t id = 0;
    std::int32_t index = 0;
    link.GetInstanceHandle(id, index);
    EXPECT_EQ(id, static_cast<std::int32_t>(Key(SKIN)));
    EXPECT_EQ(index, 0);
    // The handle of id and index leads back to the same actor.
    EXPECT_EQ(m_manager.FindInstance(id, index, false), actor);

    Havok::DefaultAnimationControl* looping = actor->PlayAnimation(Key("Swing"), true, 0.0f, 2.0f, false, true);
    ASSERT_NE(looping, nullptr);
    // -1 stands for no limit of cycles; an animation played once gets 1.
    EXPECT_EQ(looping->GetMaxCycles(), -1);
    EXPECT_EQ(looping->GetPlaybackSpeed(), 2.0f);
    EXPECT_EQ(looping->GetEaseInCurve()[1], 0.75f);
    EXPECT_EQ(looping->GetEaseOutCurve()[2], 0.25f);
    // A fade-in of zero length still counts as fading until a step has moved the control.
    EXPECT_EQ(looping->Ease().status, Havok::AnimationFade::FADING_IN);
    Havok::DefaultAnimationControl* once = actor->PlayAnimation(Key("Swing"), false, 0.5f, 1.0f, false, false);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(once->GetMaxCycles(), 1);
    EXPECT_EQ(actor->GetAnimatedSkeleton()->GetNumAnimationControls(), 2);
    EXPECT_EQ(actor->PlayAnimation(Key("Absent"), true, 0.0f, 1.0f, false, false), nullptr);
    EXPECT_EQ(actor->GetAnimationDuration(Key("Swing")), 1.0f);
    EXPECT_EQ(actor->GetAnimationFrameCount(Key("Swing")), 2);
    // An unknown animation gives zeros rather than an error, so callers who divide by the length
    // must check it.
    EXPECT_EQ(actor->GetAnimationDuration(Key("Absent")), 0.0f);
    EXPECT_EQ(actor->GetAnimationFrameCount(Key("Absent")), 0);
    // The control leaves the skeleton at once, without waiting for a step.
    actor->StopAnimation(once);
    EXPECT_EQ(actor->GetAnimatedSkeleton()->GetNumAnimationControls(), 1);

    // A manager step moves the controls: the zero ease-in is fully in after it.
    m_manager.Step(250.0f);
    EXPECT_EQ(looping->Ease().status, Havok::AnimationFade::IN);
    // 250 ms at speed 2 is half a second of the animation.
    EXPECT_FLOAT_EQ(looping->GetLocalTimeS(), 0.5f);
}

// Poses are kept in slots, each with the frame it was last sampled for. A slot already marked with
// the current frame is not sampled again.
TEST_F(AnimManagerTest, TheFirstFrameSamplesSlotZeroAndASharedActorIsSampledOncePerFrameValue)
{
    Link& link = NewLink();
    std::int32_t id = 0;
    std::int32_t index = 0;
    CMotionActor* actor = RegisterAndBind(link, id, index);
    ASSERT_NE(actor, nullptr);
    // Frame 3 uses slot 0 and frame 4 slot 1. Untouched slots are marked 0, so the first frame
    // cannot be mistaken for one already sampled.
    EXPECT_EQ(m_manager.GetMainFrame(), 3u);
    EXPECT_EQ(actor->GetLastFrame(0), 0u);
    ASSERT_NE(actor->PlayAnimation(Key("Swing"), true, 0.0f, 1.0f, true, false), nullptr);
    m_manager.Step(500.0f);
    ASSERT_TRUE(m_manager.SampleForDraw(id, index));
    EXPECT_EQ(actor->GetLastFrame(0), 3u);
    Havok::Pose* pose = actor->GetPose(3);
    // Half of 90 degrees is 45, whose quaternion has z = sin(22.5 degrees), about 0.38.
    EXPECT_GT(pose->GetLocals()[1].rotation[2], 0.1f);  // half a quarter turn sampled

    // Other Links drawing the same actor in the same frame find the slot sampled and leave it alone.
    pose->AccessLocals()[1].rotation[2] = 0.0f;
    ASSERT_TRUE(m_manager.SampleForDraw(id, index));
    EXPECT_EQ(pose->GetLocals()[1].rotation[2], 0.0f);
    // The new frame has its own slot, so the actor is sampled again.
    m_manager.AdvanceFrame();
    ASSERT_TRUE(m_manager.SampleForDraw(id, index));
    EXPECT_EQ(actor->GetLastFrame(1), 4u);
    // -1 is the index of an unbound Link, so drawing one must fail quietly.
    EXPECT_FALSE(m_manager.SampleForDraw(id, -1));
    EXPECT_FALSE(m_manager.SampleForDraw(-1, index));
}

// An actor's index is its slot in the set. Slots therefore never move: a removal leaves a hole,
// and the next actor fills the lowest.
TEST_F(AnimManagerTest, RegistrationKeepsOneEntryPerActorAndReusesTheLowestFreedSlot)
{
    Link& first = NewLink();
    Link& second = NewLink();
    Link& third = NewLink();
    spQuery query;
    CMotionActor* a = Register(first, SKIN, query);
    // Registering the same actor again returns its set and adds no second entry.
    CMographActor* set = m_thread->LoadAnimatedActor(SKIN, &first, a, query);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetActorCount(), 1);
    CMotionActor* b = Register(second, SKIN, query);
    ASSERT_TRUE(StepUntilReady(query));
    m_manager.Step(0.0f);
    std::int32_t id = 0;
    std::int32_t index = 0;
    first.GetInstanceHandle(id, index);
    m_manager.RemoveInstance(id, index);
    EXPECT_EQ(set->GetActor(0), nullptr);
    EXPECT_EQ(first.GetId(), id);  // the id stays, the index goes
    first.GetInstanceHandle(id, index);
    EXPECT_EQ(index, -1);
    CMotionActor* c = Register(third, SKIN, query);
    EXPECT_EQ(set->GetActor(0), c);
    // The second actor kept slot 1 throughout, so handles to it stay good.
    EXPECT_EQ(set->GetActor(1), b);
    // The two slots were never given up, so the new actor adds none.
    EXPECT_EQ(set->GetActorCount(), 2);
    // The file is loaded already, so a single step binds the new actor.
    m_manager.Step(0.0f);
    third.GetInstanceHandle(id, index);
    EXPECT_EQ(index, 0);
}

// The caller keeps the result of the search: -1 is not searched yet, 0 is absent, and other values
// are the bone's index plus one.
TEST_F(AnimManagerTest, BoneQueriesSearchOnceAndRememberAnAbsentBone)
{
    Link& link = NewLink();
    std::int32_t id = 0;
    std::int32_t index = 0;
    ASSERT_NE(RegisterAndBind(link, id, index), nullptr);

    std::int16_t cached = -1;
    float position[3] = {};
    float rotation[4] = {};
    ASSERT_TRUE(m_manager.GetBoneTransform(id, index, "Hand", cached, position, rotation, true));
    // The hand is bone 2, stored as 3.
    EXPECT_EQ(cached, 3);
    EXPECT_FLOAT_EQ(position[0], 1.0f);  // Arm's 1 up, then Hand's 1 along x, at the reference pose
    EXPECT_FLOAT_EQ(position[1], 1.0f);
    EXPECT_EQ(rotation[3], 1.0f);
    // The cached index answers without a name.
    EXPECT_TRUE(m_manager.GetBoneTransform(id, index, nullptr, cached, nullptr, nullptr, false));

    cached = -1;
    EXPECT_FALSE(m_manager.GetBoneTransform(id, index, "Tail", cached, position, nullptr, true));
    EXPECT_EQ(cached, 0);
    // "Hand" exists, yet the stored 0 answers first. A caller that changes the name must put its
    // stored index back to -1.
    EXPECT_FALSE(m_manager.GetBoneTransform(id, index, "Hand", cached, position, nullptr, true));
    EXPECT_EQ(cached, 0);  // 0 means absent: no new search
    EXPECT_FALSE(m_manager.GetBoneTransform(id, -1, "Hand", cached, position, nullptr, true));
}

// A failed load still finishes its query, so nobody waits for ever. The failure shows only in
// actors that never get a skeleton.
TEST_F(AnimManagerTest, ASetWhoseFileIsMissingOrOfVersion2IsReadyButNeverBindsItsActors)
{
    for (const char* file : {"Data/3D/Skins/Missing.anim", "Data/3D/Skins/Version2.anim"})
    {
        SCOPED_TRACE(file);
        Link& link = NewLink();
        spQuery query;
        testing::internal::CaptureStderr();
        CMotionActor* actor = Register(link, file, query);
        ASSERT_TRUE(StepUntilReady(query));
        // A loaded set would bind at the first of these steps, so three leave no doubt.
        for (int i = 0; i < 3; ++i)
            m_manager.Step(50.0f);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(actor->GetAnimatedSkeleton(), nullptr);
        EXPECT_EQ(actor->PlayAnimation(Key("Swing"), true, 0.0f, 1.0f, false, false), nullptr);
        EXPECT_EQ(actor->GetAnimationDuration(Key("Swing")), 0.0f);
        std::int32_t id = 0;
        std::int32_t index = 0;
        link.GetInstanceHandle(id, index);
        // The Link never gets an index, so drawing treats it as having no instance.
        EXPECT_EQ(index, -1);
        if (std::strstr(file, "Version2") != nullptr)
        {
            // The log names both the version found and the one expected.
            EXPECT_NE(log.find("version 2, not 1"), std::string::npos) << log;
            EXPECT_NE(log.find("Failed to load\n"), std::string::npos) << log;
        }
    }
}

// An actor can go before its file arrives. Its slot is then empty, and the later binding must not
// write to the Link it used to have.
TEST_F(AnimManagerTest, AnActorRemovedBeforeItsSetLoadedIsFreedAndItsLinkKeepsItsNewOwner)
{
    Link& link = NewLink();
    spQuery query;
    CMotionActor* actor = Register(link, SKIN, query);
    // The set exists from the first registration, not from the end of the load.
    CMographActor* set = m_manager.FindSet(Key(SKIN));
    ASSERT_NE(set, nullptr);
    std::int32_t id = 0;
    std::int32_t index = 0;
    link.GetInstanceHandle(id, index);
    ASSERT_EQ(index, -1);
    // The index is still -1, so the handle cannot find the actor; the pointer passed as third
    // argument does.
    m_manager.RemoveInstance(id, index, actor);  // the game's release: the actor is deleted here
    EXPECT_EQ(set->GetActor(0), nullptr);

    // The Link goes to another owner, whose handle must survive the set's load.
    link.SetInstanceHandle(77, 5);
    ASSERT_TRUE(StepUntilReady(query));
    m_manager.Step(50.0f);
    link.GetInstanceHandle(id, index);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(index, 5);
    // Slots are counted, not living actors, so the emptied one still counts.
    EXPECT_EQ(set->GetActorCount(), 1);
    EXPECT_EQ(set->GetActor(0), nullptr);
}

// A parameter block with room for some palette entries and a float4 after them, filled with a marker byte.
class PaletteBlock
{
public:
    // Members are built in the order of their declaration, and that order matters: the layout
    // reads the elements, and the memory takes its size from the layout.
    explicit PaletteBlock(std::uint32_t room)
        : m_elements{QelRenderer::InputElementDesc::Make("SKINBONEQUAT", 20000, room),
                     QelRenderer::InputElementDesc::Make("AFTER", 116)},
          m_layout(m_elements, 2), m_memory(m_layout.GetSize(), MARKER), m_room(room)
    {
    }
    // Points into this block, so the block has to outlive the update that writes through it.
    QelRenderer::ParameterTarget Target() { return {&m_layout, m_memory.data()}; }
    QelRenderer::BoneTransform Entry(std::uint32_t i) const
    {
        QelRenderer::BoneTransform entry;
        // An entry is 32 bytes: four floats of rotation, then four of translation. Copying avoids
        // reading floats from a plain byte buffer.
        std::memcpy(&entry, m_memory.data() + i * 32, 32);
        return entry;
    }
    bool PastRoomUntouched() const
    {
        // Begins right after the last entry that fits and runs to the end, so it also covers the
        // float4 that follows.
        return std::all_of(m_memory.begin() + m_room * 32, m_memory.end(), [](std::uint8_t b) { return b == MARKER; });
    }

private:
    // The identity consists of zeros and one 1.0, so this byte tells a slot nobody wrote from a
    // written one.
    static constexpr std::uint8_t MARKER = 0xAB;
    QelRenderer::InputElementDesc m_elements[2];
    QelRenderer::InputLayout m_layout;
    std::vector<std::uint8_t> m_memory;
    std::uint32_t m_room;
};

// The fourth translation float is given separately, because it is carried through a palette update
// and not moved with the point.
QelRenderer::BoneTransform Transform(const Math::Quaternion& rotation, const Math::LocalVector3& translation, float w)
{
    QelRenderer::BoneTransform out;
    std::memcpy(out.rotation, &rotation, sizeof(out.rotation));
    std::memcpy(out.translation, &translation, 3 * sizeof(float));
    out.translation[3] = w;
    return out;
}

Math::LocalVector3 Apply(const QelRenderer::BoneTransform& transform, const Math::LocalVector3& p)
{
    Math::Quaternion q;
    std::memcpy(&q, transform.rotation, sizeof(transform.rotation));
    // Rotates first, then translates. The fourth float of the translation plays no part.
    const Math::LocalVector3 turned = q.Rotate(p);
    return {turned.x + transform.translation[0], turned.y + transform.translation[1],
            turned.z + transform.translation[2]};
}

bool IsIdentity(const QelRenderer::BoneTransform& entry)
{
    const float expected[8] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Compares bytes, so a result that is only close to the identity, or holds a negative zero,
    // does not pass.
    return std::memcmp(&entry, expected, sizeof(expected)) == 0;
}

// Computes each entry by hand from the known pose and compares the effect on points, not the
// stored numbers, since a quaternion and its negative are the same rotation.
TEST_F(AnimManagerTest, PaletteEntriesAreBindThenPoseThenTheInverseItemPlacementAndOnlyThoseThatFit)
{
    Link& link = NewLink();
    std::int32_t id = 0;
    std::int32_t index = 0;
    CMotionActor* actor = RegisterAndBind(link, id, index);
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->PlayAnimation(Key("Swing"), true, 0.0f, 1.0f, true, false), nullptr);
    m_manager.Step(500.0f);
    ASSERT_TRUE(m_manager.SampleForDraw(id, index));  // the slot the render frame reads

    // At 0.5 s Arm has turned an eighth about z: the model transforms of the skeleton's bones by hand.
    const Math::Quaternion eighth = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.25f * 3.14159265f);
    const Math::LocalVector3 armAt{0.0f, 1.0f, 0.0f};
    // (1, 0, 0) turned by 45 degrees is about (0.707, 0.707, 0), which puts the hand at (0.707,
    // 1.707, 0).
    const Math::LocalVector3 handOffset = eighth.Rotate({1.0f, 0.0f, 0.0f});
    const Math::LocalVector3 handAt{handOffset.x, 1.0f + handOffset.y, 0.0f};
    const auto posed = [&](const char* bone, const Math::LocalVector3& p)
    {
        const Math::LocalVector3 turned = eighth.Rotate(p);
        // Both bones share the same rotation, because the hand adds none to the arm's; only their
        // places differ.
        const Math::LocalVector3& at = std::strcmp(bone, "Hand") == 0 ? handAt : armAt;
        return Math::LocalVector3{turned.x + at.x, turned.y + at.y, turned.z + at.z};
    };
    QelRenderer::Node entry;
    entry.offset = {2.0f, 0.0f, 0.0f};
    entry.rotation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f * 3.14159265f);
    // Undoes the placement in reverse order: takes off the offset of 2 along x, then turns back by
    // 90 degrees.
    const auto unplaced = [&](const Math::LocalVector3& p)
    { return entry.rotation.Inverse().Rotate({p.x - 2.0f, p.y, p.z}); };
    // The order differs from the skeleton's and one name is unknown, so an entry taken by position
    // instead of by name would show.
    const char* names[] = {"Hand", "Missing", "Arm"};
    // Each fourth value is different, so a mix-up between bones is also seen in the last check of
    // the loop.
    const std::vector<QelRenderer::BoneTransform> binds = {
        Transform({}, {-1.0f, -1.0f, 0.0f}, 0.25f), Transform({}, {5.0f, 5.0f, 5.0f}, 1.0f),
        Transform(Math::Quaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, 0.3f), {0.0f, -1.0f, 0.5f}, 0.5f)};
    QelRenderer::LinkTransform head;
    head.id = id;
    head.animInstance = index;

    struct Case
    {
        std::uint32_t room;
        bool keys;
        std::vector<int> slots;  // the hierarchy bone of each slot; -1 identity
    };
    // Without keys a bone's slot is its own index, so room for 2 loses the arm. With a key for
    // bone 1, that bone takes no slot and the arm moves up to slot 1; with room for 3, the slot
    // left over is identity.
    const Case cases[] = {{3, false, {0, -1, 2}}, {2, false, {0, -1}}, {3, true, {0, 2, -1}}, {2, true, {0, 2}},
                          {1, true, {0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.room << " entries, keys " << c.keys);
        QelRenderer::TMap<std::uint32_t, std::int64_t> keys;
        if (c.keys)
            keys.Set(1, 1);
        QelRenderer::Hierarchy hierarchy;
        ASSERT_TRUE(hierarchy.Set({names[0], names[1], names[2]}, binds, keys));
        hierarchy.SetAnimManager(&m_manager);
        PaletteBlock block(c.room);
        // Succeeds even when some bones do not fit; those are left out.
        EXPECT_TRUE(hierarchy.UpdatePalette(block.Target(), &head, &entry));
        EXPECT_TRUE(block.PastRoomUntouched());
        for (std::uint32_t slot = 0; slot < c.room; ++slot)
        {
            SCOPED_TRACE(slot);
            const int bone = c.slots[slot];
            const QelRenderer::BoneTransform written = block.Entry(slot);
            if (bone < 0)
            {
                EXPECT_TRUE(IsIdentity(written));
                continue;
            }
            // The origin shows only the translation; the second point brings in the rotation.
            for (const Math::LocalVector3& p : {Math::LocalVector3{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}})
            {
                const Math::LocalVector3 actual = Apply(written, p);
                // Read from the inside out: bind, pose, then the inverse placement. Another order
                // gives other points, as both the pose and the placement turn and shift.
                const Math::LocalVector3 expected = unplaced(posed(names[bone], Apply(binds[bone], p)));
                EXPECT_NEAR(actual.x, expected.x, 1e-5f);
                EXPECT_NEAR(actual.y, expected.y, 1e-5f);
                EXPECT_NEAR(actual.z, expected.z, 1e-5f);
            }
            EXPECT_NEAR(written.translation[3], binds[bone].translation[3], 1e-6f);  // + 1 - 1
        }
        // These indices start at 0, unlike the stored ones of GetBoneTransform. Every bone is
        // looked up, also one without a slot: bone 1 is marked absent even with room for one
        // entry.
        EXPECT_EQ(hierarchy.GetBone(0).skeletonIndex, 2);
        EXPECT_EQ(hierarchy.GetBone(1).skeletonIndex, QelRenderer::Bone::ABSENT);
    }
}

// An instanced particle system attached to a bone spawns where the bone of the Link's animated instance is in the
// frame being drawn, turned with it and scaled by the Link; without an instance it spawns as if unattached.
TEST_F(AnimManagerTest, AParticleSystemAttachedToABoneSpawnsWhereTheBoneIs)
{
    Link& link = NewLink();
    std::int32_t id = 0;
    std::int32_t index = 0;
    CMotionActor* actor = RegisterAndBind(link, id, index);
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->PlayAnimation(Key("Swing"), true, 0.0f, 1.0f, true, false), nullptr);
    m_manager.Step(500.0f);
    // The spawn reads the pose of the frame, so it must be sampled first.
    ASSERT_TRUE(m_manager.SampleForDraw(id, index));

    const Math::Quaternion eighth = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.25f * 3.14159265f);
    const Math::LocalVector3 handOffset = eighth.Rotate({1.0f, 0.0f, 0.0f});
    for (const bool animated : {true, false})
    {
        SCOPED_TRACE(animated ? "animated" : "no instance");
        QelRenderer::ParticleSystem system;
        QelRendererTest::AttachToBone(system, "Hand", &m_manager, {0.0f, 1.0f, 0.0f});
        QelRendererTest::GeneratorFixture fixture(system, 4);
        // The same system without a handle shows the unattached case.
        fixture.link.id = animated ? id : -1;
        fixture.link.animInstance = animated ? index : -1;
        fixture.link.scale = 2.0f;
        // No time passes, so the particle is read at the place where it was spawned.
        fixture.Step(0.0f);
        ASSERT_EQ(fixture.property.GetInstanceCount(), 1u);
        QelRenderer::ParticleSystem::Record record;
        std::memcpy(&record, fixture.memory.data(), sizeof(record));
        // The point (0, 1, 0) through the hand's model transform (an eighth about z, at the arm's tip), doubled.
        const Math::LocalVector3 turned = eighth.Rotate({0.0f, 1.0f, 0.0f});
        // The point turns to (-0.707, 0.707). Adding the hand at (0.707, 1.707) gives (0, 2.414),
        // doubled to (0, 4.83). Unattached, (0, 1) is only doubled.
        const Math::LocalVector3 expected =
            animated ? Math::LocalVector3{2.0f * (turned.x + handOffset.x), 2.0f * (turned.y + 1.0f + handOffset.y), 0.0f}
                     : Math::LocalVector3{0.0f, 2.0f, 0.0f};
        EXPECT_NEAR(record.position[0], expected.x, 1e-4f);
        EXPECT_NEAR(record.position[1], expected.y, 1e-4f);
        EXPECT_NEAR(record.position[2], expected.z, 1e-4f);
        // Without an instance the search is put off, not recorded as failed, so the bone can still
        // be found once there is one.
        EXPECT_EQ(system.bone.skeletonIndex, animated ? 2 : QelRenderer::Bone::NOT_LOOKED_UP);
    }
}

// Two reasons lead to identity and must stay apart: no instance yet, which may change, and a bone
// known to be absent, which is not searched again.
TEST_F(AnimManagerTest, PalettesWithoutAnInstanceOrOfBonesMarkedAbsentStayIdentity)
{
    Link& link = NewLink();
    std::int32_t id = 0;
    std::int32_t index = 0;
    ASSERT_NE(RegisterAndBind(link, id, index), nullptr);
    ASSERT_TRUE(m_manager.SampleForDraw(id, index));
    QelRenderer::Hierarchy hierarchy;
    QelRenderer::TMap<std::uint32_t, std::int64_t> keys;
    const std::vector<QelRenderer::BoneTransform> binds(2);
    ASSERT_TRUE(hierarchy.Set({"Hand", "Arm"}, binds, keys));
    hierarchy.SetAnimManager(&m_manager);
    QelRenderer::Node entry;

    QelRenderer::LinkTransform unbound;  // id and instance -1
    // Only the id is set. The instance stays -1, as with a Link whose actor is not bound.
    unbound.id = id;
    PaletteBlock first(2);
    EXPECT_TRUE(hierarchy.UpdatePalette(first.Target(), &unbound, &entry));
    EXPECT_TRUE(IsIdentity(first.Entry(0)));
    EXPECT_TRUE(IsIdentity(first.Entry(1)));
    // Nothing was searched, so a later update with an instance can still find the bone.
    EXPECT_EQ(hierarchy.GetBone(0).skeletonIndex, QelRenderer::Bone::NOT_LOOKED_UP);

    // A bone once found absent is not looked up again, though "Hand" is in the skeleton.
    hierarchy.GetBone(0).skeletonIndex = QelRenderer::Bone::ABSENT;
    QelRenderer::LinkTransform bound;
    bound.id = id;
    bound.animInstance = index;
    PaletteBlock second(2);
    EXPECT_TRUE(hierarchy.UpdatePalette(second.Target(), &bound, &entry));
    EXPECT_TRUE(IsIdentity(second.Entry(0)));
    EXPECT_EQ(hierarchy.GetBone(0).skeletonIndex, QelRenderer::Bone::ABSENT);
    EXPECT_FALSE(IsIdentity(second.Entry(1)));  // Arm, found: 1 up at the reference pose
    // Bind and placement are both the identity here, so the entry is the arm's own transform.
    EXPECT_FLOAT_EQ(second.Entry(1).translation[1], 1.0f);
    EXPECT_EQ(hierarchy.GetBone(1).skeletonIndex, 1);
}

// The visitor carries what is needed to hang a Link on a bone. Building it already hides the
// child.
TEST(AddHavokChildVisitor, KeepsItsFieldsCutsTheBoneNameAndHidesTheChild)
{
    Link child;
    const float offset[3] = {1.0f, 2.0f, 3.0f};
    const float rotation[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    QelRenderer::AddHavokChildVisitor visitor(&child, offset, "Bone_with_a_name_longer_than_31_characters", 2, 0,
                                              rotation);
    EXPECT_EQ(visitor.GetChild(), &child);
    // The name is cut to 31 characters, so longer bone names that differ only after that become
    // the same.
    EXPECT_STREQ(visitor.GetBoneName(), "Bone_with_a_name_longer_than_31");
    EXPECT_EQ(visitor.GetOffset()[2], 3.0f);
    EXPECT_EQ(visitor.GetMode(), 2);
    EXPECT_EQ(visitor.GetSecond(), 0);
    EXPECT_EQ(visitor.GetRotation()[2], 1.0f);
    EXPECT_TRUE(child.HasFlags(Link::FLAG_HIDDEN));
}
}
