#include "DataBuilder/DemoSkeleton.h"
#include "DataBuilder/SkinFiles.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Particles/ParticleDynamicProperty.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "libs/QelRenderer/Particles/ParticleBufferFixture.h"
#include "libs/QelRenderer/Scene/GeneratorFixture.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
std::filesystem::path PoseTestBuildFolder()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

struct ExpectedBone
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float angle = 0.0f;  // about y, every demo turn being one
};

// A driven bone's turn at timeS as the keys give it: the formula at the two keys around timeS, blended linearly
// and normalised, which for two turns about y is a turn about y.
float DemoKeyedAngle(const std::string& animation, const std::string& bone, float timeS, float lengthS, int frames)
{
    const float position = timeS / lengthS * static_cast<float>(frames - 1);
    const int key = std::min(static_cast<int>(std::floor(position)), frames - 2);
    const float fraction = position - static_cast<float>(key);
    const float a = DataBuilder::DemoBoneAngle(animation, bone, lengthS * key / (frames - 1), lengthS);
    const float b = DataBuilder::DemoBoneAngle(animation, bone, lengthS * (key + 1) / (frames - 1), lengthS);
    const float s = std::sin(0.5f * a) + (std::sin(0.5f * b) - std::sin(0.5f * a)) * fraction;
    const float c = std::cos(0.5f * a) + (std::cos(0.5f * b) - std::cos(0.5f * a)) * fraction;
    return 2.0f * std::atan2(s, c);
}

// The bone's model placement, walked down from the root: each offset turned by the turns of the bones above it.
ExpectedBone DemoModelOf(const std::vector<Havok::AnimFileBone>& bones, int bone, const std::string& animation, float timeS,
                 float lengthS, int frames)
{
    std::vector<int> chain;
    for (int i = bone; i >= 0; i = bones[static_cast<std::size_t>(i)].parent)
        chain.insert(chain.begin(), i);
    ExpectedBone out;
    for (int i : chain)
    {
        const float* offset = bones[static_cast<std::size_t>(i)].reference.translation;
        const float c = std::cos(out.angle);
        const float s = std::sin(out.angle);
        out.position[0] += offset[0] * c + offset[2] * s;
        out.position[1] += offset[1];
        out.position[2] += -offset[0] * s + offset[2] * c;
        out.angle += DemoKeyedAngle(animation, bones[static_cast<std::size_t>(i)].name, timeS, lengthS, frames);
    }
    return out;
}

std::vector<std::uint8_t> ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The skinning hierarchy of a loaded skin's first draw entry; null when it has none.
QelRenderer::Hierarchy* FindHierarchy(QelRenderer::Link& link)
{
    // The skin's entry comes first; the armour parts after it share its modifiers.
    if (link.GetHead().drawEntries.empty() || link.GetHead().drawEntries[0].drawGeometry == nullptr)
        return nullptr;
    QelRenderer::Property& property = link.GetHead().drawEntries[0].drawGeometry->GetProperty();
    for (std::int32_t i = 0; i < property.GetModifierCount(); ++i)
    {
        QelRenderer::PropertyModifier* modifier = property.GetEntry(i).modifier;
        if (modifier != nullptr && modifier->GetTypeId() == QelRenderer::Hierarchy::GetClassTypeId())
            return static_cast<QelRenderer::Hierarchy*>(modifier);
    }
    return nullptr;
}

// The warden's animated actor loaded as the game loads it (through a render thread into the animation manager),
// playing its swing.
class DemoWarden : public testing::Test
{
protected:
    struct Loaded
    {
        std::unique_ptr<QelRenderer::RenderThread> thread = std::make_unique<QelRenderer::RenderThread>();
        QelRenderer::CAnimManager manager;
        QelRenderer::Link link;
        QelRenderer::CMotionActor* actor = nullptr;
    };

    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(PoseTestBuildFolder() / "Data/3D/Skins/unit_veskar_warden.anim"))
            << "build the DemoData target first";
        m_ownsMemory = Havok::InitThreadMemory("DemoSkinPoseTest");
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(PoseTestBuildFolder());  // asset paths are relative to the game's folder
        m_loaded = std::make_unique<Loaded>();
        QelRenderer::CAnimManager& manager = m_loaded->manager;
        m_loaded->thread->SetAnimManager(&manager);
        m_loaded->actor = new QelRenderer::CMotionActor(&m_loaded->link);
        QelRenderer::spQuery query;
        ASSERT_NE(m_loaded->thread->LoadAnimatedActor("Data/3D/Skins/unit_veskar_warden.anim", &m_loaded->link,
                                                      m_loaded->actor, query),
                  nullptr);
        ASSERT_TRUE(ThreadsTest::WaitUntil(
            [&]
            {
                manager.Step(0.0f);
                return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE;
            }));
        manager.Step(0.0f);
        ASSERT_NE(m_loaded->actor->GetAnimatedSkeleton(), nullptr);
        key = QelRenderer::AnimationSetKey(animation.c_str());
        lengthS = m_loaded->actor->GetAnimationDuration(key);
        frames = m_loaded->actor->GetAnimationFrameCount(key);
        ASSERT_GT(frames, 2);
        ASSERT_NE(m_loaded->actor->PlayAnimation(key, true, 0.0f, 1.0f, true, false), nullptr);
        m_loaded->link.GetInstanceHandle(id, index);
    }

    void TearDown() override
    {
        if (m_loaded != nullptr)
        {
            m_loaded->manager.Clear();
            m_loaded->thread->ReleaseRenderer();
            m_loaded.reset();
        }
        if (!m_previous.empty())
            std::filesystem::current_path(m_previous);
        if (m_ownsMemory)
            Havok::QuitThreadMemory();
    }

    // Steps the swing on to about at seconds (from timeS, in 50 ms steps) and samples the frame the render thread
    // draws.
    void StepTo(float at, float& timeS)
    {
        while (timeS + 0.025f < at)
        {
            m_loaded->manager.Step(50.0f);
            timeS += 0.05f;
        }
        m_loaded->manager.AdvanceFrame();
        m_loaded->manager.AdvanceRenderFrame();  // the render thread draws the frame just sampled
        ASSERT_TRUE(m_loaded->manager.SampleForDraw(id, index));
    }

    const std::string animation = "Attack_R_1HSword_01";
    std::uint32_t key = 0;
    float lengthS = 0.0f;
    int frames = 0;
    std::int32_t id = 0;
    std::int32_t index = 0;
    std::unique_ptr<Loaded> m_loaded;

private:
    bool m_ownsMemory = false;
    std::filesystem::path m_previous;
};

TEST_F(DemoWarden, TheSwingPosesHeadAndRightHandAsTheBuildersFormulaSays)
{
    {
        QelRenderer::RenderThread* thread = m_loaded->thread.get();
        QelRenderer::CAnimManager& manager = m_loaded->manager;
        QelRenderer::CMotionActor* actor = m_loaded->actor;
        const auto bones = DataBuilder::DemoSkeletonBones();

        // The cooked skin, read as the game reads it, with a per-frame block of room for every bone.
        QelRenderer::BufferDataStore device;
        QelRenderer::Link skin;
        skin.Init(nullptr);
        skin.SetFlags(QelRenderer::Link::FLAG_NOT_LOADED | QelRenderer::Link::FLAG_NO_PLACEMENT);
        const auto skinBytes = ReadWhole(PoseTestBuildFolder() / "Data/3D/Skins/unit_veskar_warden.qef");
        ASSERT_TRUE(QelRenderer::LoadLinkAsset(*thread->GetDefaultBucket(), skin, skinBytes, &device));
        QelRenderer::Hierarchy* hierarchy = FindHierarchy(skin);
        ASSERT_NE(hierarchy, nullptr);
        ASSERT_EQ(hierarchy->GetBoneCount(), static_cast<std::int32_t>(bones.size()));
        EXPECT_TRUE(hierarchy->IsReady());
        EXPECT_EQ(hierarchy->GetAnimManager(), &manager);
        const QelRenderer::InputElementDesc element = QelRenderer::InputElementDesc::Make(
            "SKINBONEQUAT", QelRenderer::FORMAT_FLOAT4X2, static_cast<std::uint32_t>(bones.size()));
        QelRenderer::InputLayout layout(&element, 1);
        std::vector<std::uint8_t> block(layout.GetSize());
        QelRenderer::LinkTransform head;
        head.id = id;
        head.animInstance = index;
        const std::vector<Havok::AnimFileTransform> reference = DataBuilder::ReferenceModelTransforms(bones);

        float timeS = 0.0f;
        for (float at : {0.0f, 0.25f, 0.5f})
        {
            SCOPED_TRACE(at);
            ASSERT_NO_FATAL_FAILURE(StepTo(at, timeS));
            Havok::Pose* pose = actor->GetPose(manager.GetMainFrame());
            ASSERT_TRUE(hierarchy->UpdatePalette({&layout, block.data()}, &head, &skin.GetHead().drawEntries[0]));
            for (const char* name : {"Head", "RightHand"})
            {
                SCOPED_TRACE(name);
                const int bone = pose->GetSkeleton().FindBone(name);
                ASSERT_GE(bone, 0);
                const Havok::QsTransform& model = pose->GetBoneModel(bone);
                const ExpectedBone expected = DemoModelOf(bones, bone, animation, timeS, lengthS, frames);
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(model.translation[i], expected.position[i], 1e-5f) << i;
                EXPECT_NEAR(model.rotation[1], std::sin(0.5f * expected.angle), 1e-5f);
                EXPECT_NEAR(model.rotation[3], std::cos(0.5f * expected.angle), 1e-5f);

                // The bone's palette entry takes a point of its box in the bind pose to where the pose puts it.
                QelRenderer::BoneTransform entry;
                std::memcpy(&entry, block.data() + std::size_t(bone) * sizeof(entry), sizeof(entry));
                const float bindPoint[3] = {reference[std::size_t(bone)].translation[0] + 0.05f,
                                            reference[std::size_t(bone)].translation[1],
                                            reference[std::size_t(bone)].translation[2] + 0.1f};
                float posed[3];
                Havok::RotateVector(entry.rotation, bindPoint, posed);
                const float c = std::cos(expected.angle);
                const float s = std::sin(expected.angle);
                const float want[3] = {expected.position[0] + 0.05f * c + 0.1f * s, expected.position[1],
                                       expected.position[2] - 0.05f * s + 0.1f * c};
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(posed[i] + entry.translation[i], want[i], 1e-5f) << i;
            }
        }
        // The swing has moved the hand: at 0.5 s it is far from where it started.
        EXPECT_GT(std::fabs(DemoKeyedAngle(animation, "RightArm", 0.5f, lengthS, frames)), 1.0f);
    }
}
// An instanced particle system attached to the warden's "RightHand" spawns where the swing puts the hand in the
// frame being drawn (the builder's formula, scaled by the Link), sent off along the hand's turn.
TEST_F(DemoWarden, AParticleSystemOnTheRightHandSpawnsWhereTheSwingPutsTheHand)
{
    const auto bones = DataBuilder::DemoSkeletonBones();
    int hand = -1;
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == "RightHand")
            hand = static_cast<int>(i);
    ASSERT_GE(hand, 0);
    float timeS = 0.0f;
    float spawned[2][3] = {};
    int step = 0;
    for (float at : {0.0f, 0.5f})
    {
        SCOPED_TRACE(at);
        ASSERT_NO_FATAL_FAILURE(StepTo(at, timeS));
        QelRenderer::ParticleSystem system;
        QelRendererTest::AttachToBone(system, "RightHand", &m_loaded->manager, {0.0f, 0.0f, 0.0f});
        QelRendererTest::GeneratorFixture fixture(system, 4);
        fixture.link.id = id;
        fixture.link.animInstance = index;
        fixture.link.scale = 2.0f;
        fixture.Step(0.0f);
        ASSERT_EQ(fixture.property.GetInstanceCount(), 1u);
        EXPECT_EQ(system.bone.skeletonIndex, hand);
        QelRenderer::ParticleSystem::Record record;
        std::memcpy(&record, fixture.memory.data(), sizeof(record));
        const ExpectedBone expected = DemoModelOf(bones, hand, animation, timeS, lengthS, frames);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(record.position[i], 2.0f * expected.position[i], 1e-4f) << i;
            spawned[step][i] = record.position[i];
        }
        // Polar 0 sends the particle along z, turned with the hand about y (halves: three decimals).
        EXPECT_NEAR(QelRenderer::FromHalf(record.speed[0]), std::sin(expected.angle), 2e-3f);
        EXPECT_NEAR(QelRenderer::FromHalf(record.speed[1]), 0.0f, 2e-3f);
        EXPECT_NEAR(QelRenderer::FromHalf(record.speed[2]), std::cos(expected.angle), 2e-3f);
        ++step;
    }
    // The swing has carried the hand, and the spawns with it.
    EXPECT_GT(std::hypot(spawned[1][0] - spawned[0][0], spawned[1][2] - spawned[0][2]), 0.1f);
}
}
