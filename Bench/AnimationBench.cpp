// Skeletal animation on the demo skeleton (23 bones, six of them keyed per animation, 31 keys over 1 s).
// Sample: a motion actor's controls (1 or 3, blended by weight) sampled and combined into a pose, once per frame
// value; items = poses per second, the "bones" counter = bones written per second. Nearest keys: the baseline, the
// keys at or before each control's time copied into the pose's locals over the reference pose, without
// interpolation or blend. Palette: 100 bound actors' skinning palettes through ComputeSkinPalette (quaternion and
// translation per bone), beside the same palettes built with 4 x 4 matrices per bone (the item's inverse once per
// actor with InvertMatrix4, then two MultiplyMatrix4 per bone); items = palettes per second.
#include "DataBuilder/DemoSkeleton.h"
#include "Platform/Havok/AnimFile.h"
#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/Animation.h"
#include "Platform/Havok/AnimationControl.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Common/Math/Matrix4.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/CMographActor.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Query.h"
#include "libs/QelRenderer/Io/ByteStream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Serves only as the key that Register and FindSet share: the set's bytes come from DemoFile
// through a ByteStream, so no file of this name is opened here.
constexpr const char* FILE_NAME = "3D/Skins/Bench.anim";
// Play takes the first names of this list, so a benchmark argument above 3 would read past its
// end.
constexpr const char* ANIMATIONS[3] = {"Attack_R_1HSword_01", "Walk", "Idle"};
constexpr int ACTORS = 100;
constexpr float FRAME_S = 1.0f / 60.0f;

// Builds the animation file in memory, all three animations on the same bones, and returns its
// serialised bytes for Load.
std::vector<std::uint8_t> DemoFile()
{
    Havok::AnimFile file;
    file.bones = DataBuilder::DemoSkeletonBones();
    file.boneCount = static_cast<std::uint32_t>(file.bones.size());
    for (const char* name : ANIMATIONS)
    {
        Havok::AnimFileAnimation animation;
        animation.name = name;
        animation.lengthS = 1.0f;
        // 31 keys enclose 30 intervals, so keys lie 1/30 s apart and a step of FRAME_S covers half
        // an interval at normal speed.
        animation.frameCount = 31;
        DataBuilder::AddDemoTracks(file.bones, animation);
        file.animations.push_back(animation);
    }
    std::vector<std::uint8_t> bytes;
    Havok::WriteAnimFile(file, bytes);
    return bytes;
}

// A manager holding one demo set with its actors bound, each on a Link of its own.
class Actors
{
public:
    // Every actor is registered under FILE_NAME first; the set is then looked up by that key,
    // loaded from memory and stepped by zero seconds, so no animation time has passed when Play is
    // called.
    explicit Actors(int count)
    {
        // The result is kept so that the destructor quits the thread memory only if this object
        // set it up.
        m_ownsMemory = Havok::InitThreadMemory("AnimationBench");
        for (int i = 0; i < count; ++i)
        {
            m_links.push_back(std::make_unique<QelRenderer::Link>());
            auto* actor = new QelRenderer::CMotionActor(m_links.back().get());
            QelRenderer::spQuery query;
            m_manager.Register(nullptr, FILE_NAME, m_links.back().get(), actor, query);
            m_actors.push_back(actor);
        }
        QelRendererTest::ByteStream stream(DemoFile());
        m_set = m_manager.FindSet(QelRenderer::AnimationSetKey(FILE_NAME));
        m_set->Load(stream);
        m_manager.Step(0.0f);
    }
    // Clear must come first: members are destroyed in reverse order, so the links would otherwise
    // be gone before the manager, and the thread memory would be quit with the manager still
    // filled.
    ~Actors()
    {
        m_manager.Clear();
        if (m_ownsMemory)
            Havok::QuitThreadMemory();
    }
    // Starts the first animations of the list on every actor, the fourth argument being 1.0, 1.1
    // and 1.2 in turn so that the controls differ, then moves each skeleton on by 0.3 s, away from
    // the start.
    void Play(int controls)
    {
        for (QelRenderer::CMotionActor* actor : m_actors)
        {
            for (int c = 0; c < controls; ++c)
                actor->PlayAnimation(QelRenderer::AnimationSetKey(ANIMATIONS[c]), true, 0.0f, 1.0f + 0.1f * c, true,
                                     false);
            actor->GetAnimatedSkeleton()->StepDeltaTime(0.3f);
        }
    }
    int BoneCount() const { return m_set->GetSkeleton()->GetBoneCount(); }
    // A new frame: every pose sampled again (so a palette composes its model transforms afresh), and drawn.
    void NextFrame()
    {
        // Both frame counters move before the sampling, which is given the new main frame.
        m_manager.AdvanceFrame();
        m_manager.AdvanceRenderFrame();
        for (QelRenderer::CMotionActor* actor : m_actors)
            actor->Sample(m_manager.GetMainFrame());
    }

    QelRenderer::CAnimManager m_manager;
    QelRenderer::CMographActor* m_set = nullptr;
    std::vector<std::unique_ptr<QelRenderer::Link>> m_links;
    // Plain pointers for the benchmarks' loops; this class never deletes the actors through them.
    std::vector<QelRenderer::CMotionActor*> m_actors;
    bool m_ownsMemory = false;
};

void BM_MotionActorSample(benchmark::State& state)
{
    Actors actors(1);
    actors.Play(static_cast<int>(state.range(0)));
    QelRenderer::CMotionActor* actor = actors.m_actors[0];
    std::uint32_t frame = QelRenderer::CAnimManager::FIRST_FRAME;
    for (auto _ : state)
    {
        actor->GetAnimatedSkeleton()->StepDeltaTime(FRAME_S);
        // The number rises before use, so each iteration samples a frame not asked for before, and
        // GetPose below must be given the same number.
        actor->Sample(++frame);
        benchmark::DoNotOptimize(actor->GetPose(frame)->GetLocals().data());
    }
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides the total by the elapsed time: 1,000,000 iterations of 23 bones in 2 s show
    // as 11.5 million bones per second.
    state.counters["bones"] = benchmark::Counter(static_cast<double>(state.iterations()) * actors.BoneCount(),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MotionActorSample)->Arg(1)->Arg(3);

void BM_MotionActorNearestKeys(benchmark::State& state)
{
    Actors actors(1);
    actors.Play(static_cast<int>(state.range(0)));
    QelRenderer::CMotionActor* actor = actors.m_actors[0];
    Havok::AnimatedSkeleton& skeleton = *actor->GetAnimatedSkeleton();
    // One pose serves the whole run, since each iteration overwrites all its locals.
    Havok::Pose& pose = *actor->GetPose(0);
    const std::span<const Havok::QsTransform> reference = skeleton.GetSkeleton().GetReferencePose();
    for (auto _ : state)
    {
        skeleton.StepDeltaTime(FRAME_S);
        const std::span<Havok::QsTransform> locals = pose.AccessLocals();
        // Bones without a track keep these reference values; without the copy they would hold
        // whatever the pose had before.
        std::copy(reference.begin(), reference.end(), locals.begin());
        for (int c = 0; c < skeleton.GetNumAnimationControls(); ++c)
        {
            const Havok::DefaultAnimationControl& control = *skeleton.GetAnimationControl(c);
            const Havok::AnimationBinding& binding = control.GetBinding();
            const std::span<const std::int32_t> bones = binding.GetTrackToBone();
            // Track t drives bone bones[t]. Where two controls key the same bone the later one
            // wins, as nothing is weighted.
            for (std::size_t t = 0; t < bones.size(); ++t)
                locals[static_cast<std::size_t>(bones[t])] =
                    binding.GetAnimation().NearestKey(static_cast<int>(t), control.GetLocalTimeS());
        }
        benchmark::DoNotOptimize(locals.data());
    }
    state.SetItemsProcessed(state.iterations());
    // Counts each skeleton bone once per pose, however many controls wrote it, so the figure
    // stands directly beside that of BM_MotionActorSample.
    state.counters["bones"] = benchmark::Counter(static_cast<double>(state.iterations()) * actors.BoneCount(),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MotionActorNearestKeys)->Arg(1)->Arg(3);

// The demo skeleton's hierarchy: every bone, its bind the inverse of its reference model transform.
void MakeHierarchy(QelRenderer::Hierarchy& hierarchy, std::vector<QelRenderer::BoneTransform>& outBinds)
{
    // The names collected below point into these strings, so this vector must stay alive and
    // unchanged until hierarchy.Set has been called.
    const std::vector<Havok::AnimFileBone> bones = DataBuilder::DemoSkeletonBones();
    std::vector<const char*> names;
    std::vector<Havok::QsTransform> model;
    for (const Havok::AnimFileBone& bone : bones)
    {
        const Havok::QsTransform local = Havok::ToQsTransform(bone.reference);
        // Needs parents listed before their children: a bone with parent 4 multiplies model[4],
        // already filled, by its own local transform. A negative parent marks a root, whose local
        // transform is its model transform.
        model.push_back(bone.parent >= 0 ? Havok::Multiply(model[static_cast<std::size_t>(bone.parent)], local)
                                         : local);
        QelRenderer::BoneTransform placed;
        std::memcpy(placed.rotation, model.back().rotation, sizeof(placed.rotation));
        std::memcpy(placed.translation, model.back().translation, 3 * sizeof(float));
        // With the inverse as bind, a bone standing in its reference pose gives model times bind =
        // identity and leaves its vertices where they are.
        outBinds.push_back(QelRenderer::BoneTransform::Inverse(placed));
        names.push_back(bone.name.c_str());
    }
    QelRenderer::TMap<std::uint32_t, std::int64_t> keys;
    keys.Set(1, 1);
    hierarchy.Set(names, outBinds, keys);
}

// Puts the translation in the fourth column, so matrices act on column vectors and the rightmost
// factor of a product applies first. A translation of (1, 2, 3) lands in m[0][3], m[1][3] and
// m[2][3].
Math::Matrix4 MatrixOf(const float rotation[4], const float translation[3])
{
    Math::Quaternion q;
    std::memcpy(&q, rotation, 4 * sizeof(float));
    Math::Matrix4 matrix = q.ToMatrix4();
    for (int i = 0; i < 3; ++i)
        matrix.m[static_cast<std::size_t>(i)][3] = translation[i];
    return matrix;
}

void BM_SkinPalettes(benchmark::State& state)
{
    Actors actors(ACTORS);
    actors.Play(1);
    QelRenderer::Hierarchy hierarchy;
    std::vector<QelRenderer::BoneTransform> binds;
    MakeHierarchy(hierarchy, binds);
    // One buffer of a palette's size is reused for every actor, so each palette overwrites the
    // last.
    std::vector<std::uint8_t> block(binds.size() * sizeof(QelRenderer::BoneTransform));
    QelRenderer::SkinPalette& palette = hierarchy.GetPalette();
    for (auto _ : state)
    {
        // Sampling the 100 poses is kept out of the figure; only the palette work is timed.
        state.PauseTiming();
        actors.NextFrame();
        state.ResumeTiming();
        for (const auto& link : actors.m_links)
        {
            std::int32_t id = 0;
            std::int32_t index = 0;
            link->GetInstanceHandle(id, index);
            // The palette belongs to the hierarchy and is shared by all the actors, so its buffer,
            // count and capacity are set again before each call.
            palette.entries = block.data();
            palette.count = 0;
            palette.capacity = static_cast<std::int32_t>(binds.size());
            actors.m_manager.ComputeSkinPalette(id, index, hierarchy, palette);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * ACTORS);
}
BENCHMARK(BM_SkinPalettes);

void BM_SkinPalettesWithMatrices(benchmark::State& state)
{
    Actors actors(ACTORS);
    actors.Play(1);
    QelRenderer::Hierarchy hierarchy;
    std::vector<QelRenderer::BoneTransform> binds;
    MakeHierarchy(hierarchy, binds);
    // The binds are converted once, outside the timing, as they do not change between actors or
    // frames.
    std::vector<Math::Matrix4> bindMatrices;
    for (const QelRenderer::BoneTransform& bind : binds)
        bindMatrices.push_back(MatrixOf(bind.rotation, bind.translation));
    std::vector<Math::Matrix4> block(binds.size());
    // An identity placement: the inverse changes no result, but its cost is still paid once per
    // actor, as it would be for a placed item.
    const float itemRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float itemPosition[3] = {0.0f, 0.0f, 0.0f};
    for (auto _ : state)
    {
        state.PauseTiming();
        actors.NextFrame();
        state.ResumeTiming();
        for (QelRenderer::CMotionActor* actor : actors.m_actors)
        {
            const Math::Matrix4 root = Math::InvertMatrix4(MatrixOf(itemRotation, itemPosition));
            Havok::Pose& pose = *actor->GetPose(actors.m_manager.GetRenderFrame());
            const std::span<const Havok::QsTransform> model = pose.GetSyncedModel();
            // Read from right to left, a vertex goes through the bind into bone space, through the
            // bone's model transform, then through the item's inverse. The block has one entry per
            // demo bone, so the model must not have more.
            for (std::size_t b = 0; b < model.size(); ++b)
                block[b] = Math::MultiplyMatrix4(
                    root, Math::MultiplyMatrix4(MatrixOf(model[b].rotation, model[b].translation), bindMatrices[b]));
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * ACTORS);
}
BENCHMARK(BM_SkinPalettesWithMatrices);
}
