#include "DataBuilder/DemoSkeleton.h"
#include "DataBuilder/SkinFiles.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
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

// The skinning hierarchy of a loaded skin's one draw entry; null when it has none.
QelRenderer::Hierarchy* FindHierarchy(QelRenderer::Link& link)
{
    if (link.GetHead().drawEntries.size() != 1 || link.GetHead().drawEntries[0].drawGeometry == nullptr)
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

TEST(DemoSkinPose, TheWardensSwingPosesHeadAndRightHandAsTheBuildersFormulaSays)
{
    const std::filesystem::path skin = PoseTestBuildFolder() / "Data/3D/Skins/unit_veskar_warden.anim";
    ASSERT_TRUE(std::filesystem::exists(skin)) << "build the DemoData target first";
    const bool ownsMemory = Havok::InitThreadMemory("DemoSkinPoseTest");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(PoseTestBuildFolder());  // asset paths are relative to the game's folder
    {
        auto thread = std::make_unique<QelRenderer::RenderThread>();
        QelRenderer::CAnimManager manager;
        thread->SetAnimManager(&manager);
        QelRenderer::Link link;
        auto* actor = new QelRenderer::CMotionActor(&link);
        QelRenderer::spQuery query;
        ASSERT_NE(thread->LoadAnimatedActor("Data/3D/Skins/unit_veskar_warden.anim", &link, actor, query), nullptr);
        ASSERT_TRUE(ThreadsTest::WaitUntil(
            [&]
            {
                manager.Step(0.0f);
                return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE;
            }));
        manager.Step(0.0f);
        ASSERT_NE(actor->GetAnimatedSkeleton(), nullptr);

        const std::string animation = "Attack_R_1HSword_01";
        const std::uint32_t key = QelRenderer::AnimationSetKey(animation.c_str());
        const float lengthS = actor->GetAnimationDuration(key);
        const int frames = actor->GetAnimationFrameCount(key);
        ASSERT_GT(frames, 2);
        ASSERT_NE(actor->PlayAnimation(key, true, 0.0f, 1.0f, true, false), nullptr);
        const auto bones = DataBuilder::DemoSkeletonBones();
        std::int32_t id = 0;
        std::int32_t index = 0;
        link.GetInstanceHandle(id, index);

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
            while (timeS + 0.025f < at)
            {
                manager.Step(50.0f);
                timeS += 0.05f;
            }
            SCOPED_TRACE(at);
            manager.AdvanceFrame();
            manager.AdvanceRenderFrame();  // the render thread draws the frame just sampled
            ASSERT_TRUE(manager.SampleForDraw(id, index));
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
        manager.Clear();
        thread->ReleaseRenderer();
    }
    std::filesystem::current_path(previous);
    if (ownsMemory)
        Havok::QuitThreadMemory();
}
}
