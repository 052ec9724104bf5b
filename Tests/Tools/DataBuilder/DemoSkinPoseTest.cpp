#include "DataBuilder/DemoSkeleton.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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
            ASSERT_TRUE(manager.SampleForDraw(id, index));
            Havok::Pose* pose = actor->GetPose(manager.GetMainFrame());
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
