/*
 * Checks the animation kit from stored bytes to blended poses, using one small skeleton and
 * animation. The fixture exists twice, as hand-written bytes and as structures, so the writer can
 * be compared with the bytes and the readers fed from them. Tree puts a header on a payload,
 * MemoryReader streams the result, and ReadObjectTree fills a container whose skeleton and binding
 * the later tests play. Other tests cut or patch the same payloads and expect a refusal, so their
 * offsets depend on the exact layout. The fixture class sets up the thread's kit memory before
 * each test and releases it afterwards.
 */
#include "Platform/Havok/AnimFile.h"
#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/Animation.h"
#include "Platform/Havok/AnimationControl.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/StreamReader.h"
#include "Platform/Havok/ThreadMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Little-endian float32 images of the values the fixture uses.
#define F_0 0x00, 0x00, 0x00, 0x00
#define F_1 0x00, 0x00, 0x80, 0x3F
// 0x3F3504F3, the float nearest to the square root of 0.5. It is both the sine and the cosine of
// 45 degrees, the half angle of a quarter turn. FixtureFile computes the same value with
// std::sqrt, and the two must agree to the bit because the files are compared byte for byte.
#define F_HALF_SQRT2 0xF3, 0x04, 0x35, 0x3F
// Rotations are quaternions stored x, y, z, w, so the identity has its 1 in the last place.
#define IDENTITY_ROTATION F_0, F_0, F_0, F_1
#define UNIT_SCALE F_1, F_1, F_1

// The three-bone fixture, written by hand from the layout: Root at the origin; Arm, child of Root, 1 up; Hand,
// child of Arm, 1 along x; one float slot. Its one animation "Swing" lasts 1 s over 2 frames, with the tag
// {0x11223344, 1} and one track bound to Arm, turning it a quarter about z from the first key to the second.
const std::vector<std::uint8_t> SKELETON_PAYLOAD = {
    0x03, 0x00, 0x00, 0x00,                                                   // 3 bones
    0x05, 'R', 'o', 'o', 't', 0x00, 0xFF, 0xFF, 0xFF, 0xFF,                   // Root, parent -1
    F_0, F_0, F_0, IDENTITY_ROTATION, UNIT_SCALE,                             //
    0x04, 'A', 'r', 'm', 0x00, 0x00, 0x00, 0x00, 0x00,                        // Arm, parent 0
    F_0, F_1, F_0, IDENTITY_ROTATION, UNIT_SCALE,                             //
    0x05, 'H', 'a', 'n', 'd', 0x00, 0x01, 0x00, 0x00, 0x00,                   // Hand, parent 1
    F_1, F_0, F_0, IDENTITY_ROTATION, UNIT_SCALE,                             //
    0x01, 0x00, 0x00, 0x00,                                                   // 1 float slot
};
// The tests patch this payload by offset: length at 0, frame count at 4, tag count at 8, the tag
// at 12, track count at 20, bone at 24, key 0 at 28 and key 1 at 68, 108 bytes in all. A key is 10
// floats, 40 bytes. The track stores no key count of its own; its two keys go with the two frames.
// Inserting a field moves the offsets used below.
const std::vector<std::uint8_t> ANIMATION_PAYLOAD = {
    F_1,                                             // 1 s
    0x02, 0x00, 0x00, 0x00,                          // 2 frames
    0x01, 0x00, 0x00, 0x00,                          // 1 tag
    0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0x00, 0x00,  // key, value
    0x01, 0x00, 0x00, 0x00,                          // 1 track
    0x01, 0x00, 0x00, 0x00,                          // bound to Arm
    F_0, F_1, F_0, IDENTITY_ROTATION, UNIT_SCALE,    // key 0
    F_0, F_1, F_0, F_0, F_0, F_HALF_SQRT2, F_HALF_SQRT2, UNIT_SCALE,  // key 1: a quarter turn about z
};

// Prefixes a payload with its kind and its size. The size is taken from the payload given, so a
// shortened payload gets a header that agrees with it.
std::vector<std::uint8_t> Tree(std::uint32_t kind, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t value : {kind, static_cast<std::uint32_t>(payload.size())})
    {
        // Shifting writes the low byte first whatever the host's byte order: the skeleton payload
        // of 157 bytes gives 9D 00 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Puts the file together in its fixed order: version, skeleton tree, animation count and names,
// then the animation tree.
std::vector<std::uint8_t> GoldenFile()
{
    std::vector<std::uint8_t> bytes = {0x01, 0x00, 0x00, 0x00};
    const auto skeleton = Tree(1, SKELETON_PAYLOAD);
    bytes.insert(bytes.end(), skeleton.begin(), skeleton.end());
    // The name's length byte counts the closing zero, so the five letters of "Swing" are stored
    // with length 6.
    bytes.insert(bytes.end(), {0x01, 0x00, 0x00, 0x00, 0x06, 'S', 'w', 'i', 'n', 'g', 0x00});
    const auto animation = Tree(2, ANIMATION_PAYLOAD);
    bytes.insert(bytes.end(), animation.begin(), animation.end());
    return bytes;
}

// Only the translation is set. The byte comparison relies on the structure's defaults being the
// identity rotation and unit scale.
Havok::AnimFileTransform At(float x, float y, float z)
{
    Havok::AnimFileTransform transform;
    transform.translation[0] = x;
    transform.translation[1] = y;
    transform.translation[2] = z;
    return transform;
}

// The structure form of what GoldenFile spells out in bytes; a change to one needs the same change
// in the other, or the writer test fails.
Havok::AnimFile FixtureFile()
{
    Havok::AnimFile file;
    file.boneCount = 3;
    file.bones = {{"Root", -1, At(0, 0, 0)}, {"Arm", 0, At(0, 1, 0)}, {"Hand", 1, At(1, 0, 0)}};
    file.floatSlotCount = 1;
    Havok::AnimFileAnimation swing;
    swing.name = "Swing";
    swing.lengthS = 1.0f;
    swing.frameCount = 2;
    swing.tags.push_back({0x11223344u, 1});
    Havok::AnimFileTrack track;
    track.bone = 1;
    // Both keys repeat Arm's own offset of 1 up, since a key holds the bone's whole local
    // transform and not a difference from the reference pose.
    track.keys = {At(0, 1, 0), At(0, 1, 0)};
    const float half = std::sqrt(0.5f);
    track.keys[1].rotation[2] = half;
    track.keys[1].rotation[3] = half;
    swing.tracks.push_back(track);
    file.animations.push_back(swing);
    return file;
}

// The kit reads from whatever implements its reader; the tests hand it bytes.
class MemoryReader : public Havok::StreamReader
{
public:
    explicit MemoryReader(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    bool IsOk() const override { return m_ok; }
    int Read(void* buffer, int n) override
    {
        // The count is clamped to what is left, so m_offset never passes the end and this
        // subtraction cannot wrap below zero.
        const auto count = std::min<std::size_t>(static_cast<std::size_t>(n), m_bytes.size() - m_offset);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (count > 0)
            std::memcpy(buffer, m_bytes.data() + m_offset, count);
        m_offset += count;
        // One short read clears the flag for good; a later read that succeeds does not set it
        // again.
        m_ok = m_ok && count == static_cast<std::size_t>(n);
        return static_cast<int>(count);
    }
    int Skip(int n) override
    {
        // A short skip shows only in the returned count, as m_ok is left to the reads.
        const auto count = std::min<std::size_t>(static_cast<std::size_t>(n), m_bytes.size() - m_offset);
        m_offset += count;
        return static_cast<int>(count);
    }
    std::size_t Offset() const { return m_offset; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_offset = 0;
    bool m_ok = true;
};

// Every kit call needs the thread's kit memory.
class AnimationKit : public testing::Test
{
protected:
    // The result is kept so that TearDown releases the memory only if this call set it up.
    void SetUp() override { m_ownsMemory = Havok::InitThreadMemory("AnimationKitTest"); }
    void TearDown() override
    {
        if (m_ownsMemory)
            Havok::QuitThreadMemory();
    }

    // The fixture's skeleton and animation, read by the kit.
    void ReadFixture(Havok::AnimationContainer& container)
    {
        // Needs an empty container, because the counts checked at the end are totals. A failed
        // ASSERT returns from this helper only, not from the test that called it.
        MemoryReader skeleton(Tree(1, SKELETON_PAYLOAD));
        ASSERT_TRUE(Havok::ReadObjectTree(skeleton, "skeleton", container));
        MemoryReader animation(Tree(2, ANIMATION_PAYLOAD));
        ASSERT_TRUE(Havok::ReadObjectTree(animation, "animation", container));
        ASSERT_EQ(container.GetSkeletons().size(), 1u);
        ASSERT_EQ(container.GetBindings().size(), 1u);
    }

    // True while the fixture must release the kit memory. A test that releases it itself has to
    // clear this, or TearDown would release it a second time.
    bool m_ownsMemory = false;
};

// Compares component by component, so the sign matters: the negated quaternion describes the same
// rotation but fails here.
void ExpectRotation(const float* actual, float x, float y, float z, float w)
{
    EXPECT_NEAR(actual[0], x, 1e-6f);
    EXPECT_NEAR(actual[1], y, 1e-6f);
    EXPECT_NEAR(actual[2], z, 1e-6f);
    EXPECT_NEAR(actual[3], w, 1e-6f);
}

TEST_F(AnimationKit, TheGrownTreesAreTheHandWrittenBytesAndTheTimingReaderStillReadsThem)
{
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(Havok::WriteAnimFile(FixtureFile(), bytes));
    EXPECT_EQ(bytes, GoldenFile());

    // Read back whole and written again, byte for byte.
    Havok::AnimFileSkeleton skeleton;
    // The tree functions work on bare payloads, without the 8-byte header that Tree adds.
    ASSERT_TRUE(Havok::ReadSkeletonTree(SKELETON_PAYLOAD, "skeleton", skeleton));
    std::vector<std::uint8_t> payload;
    ASSERT_TRUE(Havok::WriteSkeletonTree(skeleton, payload));
    EXPECT_EQ(payload, SKELETON_PAYLOAD);
    Havok::AnimFileAnimation animation;
    ASSERT_TRUE(Havok::ReadAnimationTree(ANIMATION_PAYLOAD, "animation", animation));
    // payload still holds the skeleton's bytes here, so the comparison also requires the writer to
    // replace its output instead of appending to it.
    ASSERT_TRUE(Havok::WriteAnimationTree(animation, payload));
    EXPECT_EQ(payload, ANIMATION_PAYLOAD);

    // The trees now carry bones and tracks besides the timing fields, and the file reader must
    // still find the name, length, frames and tag among them.
    Havok::AnimFile timing;
    ASSERT_TRUE(Havok::ReadAnimFile(GoldenFile(), "golden", timing));
    EXPECT_EQ(timing.boneCount, 3u);
    ASSERT_EQ(timing.animations.size(), 1u);
    EXPECT_EQ(timing.animations[0].name, "Swing");
    EXPECT_EQ(timing.animations[0].lengthS, 1.0f);
    EXPECT_EQ(timing.animations[0].frameCount, 2);
    ASSERT_EQ(timing.animations[0].tags.size(), 1u);
    EXPECT_EQ(timing.animations[0].tags[0].key, 0x11223344u);
    EXPECT_EQ(timing.animations[0].tags[0].value, 1);
}

TEST_F(AnimationKit, TheKitReadsBonesParentsReferencePoseAndTracks)
{
    Havok::AnimationContainer container;
    ReadFixture(container);
    const Havok::Skeleton& skeleton = *container.GetSkeletons()[0];
    ASSERT_EQ(skeleton.GetBoneCount(), 3);
    EXPECT_STREQ(skeleton.GetBoneName(2), "Hand");
    // Index 3 is one past the last bone and must give null instead of a read outside the array.
    EXPECT_EQ(skeleton.GetBoneName(3), nullptr);
    EXPECT_EQ(std::vector<std::int32_t>(skeleton.GetParents().begin(), skeleton.GetParents().end()),
              (std::vector<std::int32_t>{-1, 0, 1}));
    EXPECT_EQ(skeleton.GetReferencePose()[1].translation[1], 1.0f);
    EXPECT_EQ(skeleton.GetFloatSlotCount(), 1);
    EXPECT_EQ(skeleton.FindBone("Arm"), 1);
    EXPECT_EQ(skeleton.FindBone("Tail"), -1);
    // "Han" is a prefix of "Hand": a lookup that compared only the given letters would wrongly
    // return 2.
    EXPECT_EQ(skeleton.FindBone("Han"), -1);

    const Havok::AnimationBinding& binding = *container.GetBindings()[0];
    EXPECT_EQ(binding.GetAnimation().GetDurationS(), 1.0f);
    EXPECT_EQ(binding.GetAnimation().GetFrameCount(), 2);
    // Track 0 drives bone 1, so track and bone indices differ and mixing them up would show here.
    EXPECT_EQ(binding.GetTrackToBone()[0], 1);
    EXPECT_TRUE(binding.FitsSkeleton(skeleton));
    const float half = std::sqrt(0.5f);
    // 1.0 s is the full duration, so the sample must be exactly the last key, with no key after it
    // to blend towards.
    ExpectRotation(binding.GetAnimation().SampleTrack(0, 1.0f).rotation, 0.0f, 0.0f, half, half);
}

TEST_F(AnimationKit, EveryTruncationOfATreeIsRefusedWithALogLineAndAddsNothing)
{
    for (const auto& [kind, payload] : {std::pair{1u, SKELETON_PAYLOAD}, std::pair{2u, ANIMATION_PAYLOAD}})
    {
        // The skeleton's tree is 165 bytes and the animation's 116, each 8 more than its payload,
        // and the loop stops one byte short of the whole.
        const std::vector<std::uint8_t> whole = Tree(kind, payload);
        for (std::size_t size = 0; size < whole.size(); ++size)
        {
            // Cut streams, and whole trees whose length still claims every byte but whose payload is cut short.
            std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            // The loop runs over the tree's size, which is 8 more than the payload's, so the last
            // eight sizes wrap round to 0 to 7. The remainder keeps this payload strictly shorter
            // than the whole one.
            std::vector<std::uint8_t> shortPayload(payload.begin(),
                                                   payload.begin() + static_cast<std::ptrdiff_t>(size % payload.size()));
            // The first image ends early as a stream, possibly inside the header. In the second
            // the header matches the bytes that follow, so the cut can be noticed only while the
            // payload's fields are read.
            const std::vector<std::uint8_t> images[] = {cut, Tree(kind, shortPayload)};
            for (int image = 0; image < 2; ++image)
            {
                // A payload that ends right after the tags is an animation without tracks, which is whole.
                if (image == 1 && kind == 2 && shortPayload.size() == 20)
                    continue;
                Havok::AnimationContainer container;
                MemoryReader reader(images[image]);
                testing::internal::CaptureStderr();
                EXPECT_FALSE(Havok::ReadObjectTree(reader, "cut", container)) << kind << " " << size << " " << image;
                EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
                // A refused tree must leave nothing half-built in the container.
                EXPECT_TRUE(container.GetSkeletons().empty() && container.GetBindings().empty());
            }
        }
    }
}

TEST_F(AnimationKit, CorruptionsAreRefusedAndNoFlippedByteReadsPastTheTree)
{
    struct Case
    {
        const char* what;
        std::uint32_t kind;
        std::size_t offset;
        std::uint8_t value;
    };
    // Offsets count from the start of the payload, before Tree adds its header. An addend of 3
    // picks the high byte of a little-endian value: 0x80 at 10 + 3 turns Root's parent from -1
    // into 0x80FFFFFF, far below it.
    const Case cases[] = {
        {"Arm is its own parent", 1, 59, 0x01},  // Arm's parent: 4 + 10 + 40 + 5
        {"Hand's parent comes after it", 1, 109, 0x02},
        {"a parent below -1", 1, 10 + 3, 0x80},
        {"no bones", 1, 0, 0x00},
        {"a name without its zero", 1, 9, 'x'},
        {"the track bound to no bone", 2, 24 + 3, 0xFF},
        {"a key that is not a number", 2, 28 + 3, 0x7F},
        {"two tracks for the bytes of one", 2, 20, 0x02},
        {"a negative frame count", 2, 7, 0x80},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> payload = c.kind == 1 ? SKELETON_PAYLOAD : ANIMATION_PAYLOAD;
        payload[c.offset] = c.value;
        // 0x7F in the high byte alone would give 0x7F000000, which is still a finite float. The
        // byte below it has to change too before the value is not a number.
        if (c.offset == 28 + 3)
            payload[c.offset - 1] = 0xC0;  // 0x7FC00000, a quiet NaN
        Havok::AnimationContainer container;
        MemoryReader reader(Tree(c.kind, payload));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Havok::ReadObjectTree(reader, "corrupt", container));
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    }

    for (const auto& [kind, payload] : {std::pair{1u, SKELETON_PAYLOAD}, std::pair{2u, ANIMATION_PAYLOAD}})
    {
        for (std::size_t i = 0; i < payload.size(); ++i)
        {
            for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}})
            {
                // A fresh copy each time keeps to one changed byte per image. Where the byte
                // already had the value, the image stays whole and is simply read.
                std::vector<std::uint8_t> bad = payload;
                bad[i] = value;
                Havok::AnimationContainer container;
                MemoryReader reader(Tree(kind, bad));
                testing::internal::CaptureStderr();
                // Many changed bytes are still valid data, such as another letter in a name, so
                // either result is accepted. When a skeleton is read it must have its three bones,
                // since a changed count cannot fit the bytes.
                if (Havok::ReadObjectTree(reader, "flipped", container) && kind == 1)
                {
                    EXPECT_EQ(container.GetSkeletons()[0]->GetBoneCount(), 3);
                }
                // The capture has to be ended on both outcomes, because googletest allows only one
                // capture of stderr at a time.
                testing::internal::GetCapturedStderr();
            }
        }
    }
}

TEST_F(AnimationKit, ABindingToABoneTheSkeletonLacksIsNeverPlayedOnIt)
{
    Havok::AnimationContainer container;
    ReadFixture(container);
    std::vector<std::uint8_t> payload = ANIMATION_PAYLOAD;
    payload[24] = 7;  // the track drives bone 7 of a skeleton of 3
    MemoryReader reader(Tree(2, payload));
    // The read succeeds because an animation tree names bones by index alone; whether the index
    // exists is known only once a skeleton is at hand.
    ASSERT_TRUE(Havok::ReadObjectTree(reader, "far bone", container));
    // Index 1, as ReadFixture has already put its own binding at 0.
    Havok::AnimationBinding* far = container.GetBindings()[1];
    EXPECT_FALSE(far->FitsSkeleton(*container.GetSkeletons()[0]));

    Havok::AnimatedSkeleton* animated = Havok::AnimatedSkeleton::Create(container.GetSkeletons()[0]);
    ASSERT_NE(animated, nullptr);
    Havok::DefaultAnimationControl* control = Havok::DefaultAnimationControl::Create(far, true, -1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(animated->AddAnimationControl(control));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside the 3"), std::string::npos);
    EXPECT_EQ(animated->GetNumAnimationControls(), 0);
    // The control was refused, so the animated skeleton holds no reference and the one from Create
    // is dropped here.
    control->RemoveReference();
    delete animated;
}

TEST_F(AnimationKit, AThreadWithoutKitMemoryIsRefusedWithALogLine)
{
    Havok::QuitThreadMemory();
    // The memory has just been released, so TearDown must not do it again.
    m_ownsMemory = false;
    Havok::AnimFileSkeleton data;
    // Parsing into plain structures works without kit memory; only building kit objects from them
    // is refused.
    ASSERT_TRUE(Havok::ReadSkeletonTree(SKELETON_PAYLOAD, "skeleton", data));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Havok::Skeleton::Create(data), nullptr);
    Havok::AnimationContainer container;
    MemoryReader reader(Tree(1, SKELETON_PAYLOAD));
    EXPECT_FALSE(Havok::ReadObjectTree(reader, "no memory", container));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("without kit memory"), std::string::npos);
}

TEST_F(AnimationKit, LocalTimeWrapsWhileCyclesRemainAndHoldsAtTheEndOtherwise)
{
    Havok::AnimationContainer container;
    ReadFixture(container);
    struct Case
    {
        std::int32_t maxCycles;
        float times[3];
        std::int32_t overflows[3];
    };
    // At speed 2 a step of 0.3 s moves 0.6 s through the 1 s animation. The second step reaches
    // 1.2: with cycles left it wraps to 0.2 and counts an overflow, and on the last cycle it stops
    // at 1.0 and counts none. With two cycles the single wrap is still allowed, so three steps
    // look the same as with endless cycles.
    const Case cases[] = {{-1, {0.6f, 0.2f, 0.8f}, {0, 1, 1}}, {1, {0.6f, 1.0f, 1.0f}, {0, 0, 0}},
                          {2, {0.6f, 0.2f, 0.8f}, {0, 1, 1}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxCycles);
        Havok::DefaultAnimationControl* control =
            Havok::DefaultAnimationControl::Create(container.GetBindings()[0], true, c.maxCycles);
        ASSERT_NE(control, nullptr);
        control->SetPlaybackSpeed(2.0f);
        for (int step = 0; step < 3; ++step)
        {
            control->Step(0.3f);
            EXPECT_NEAR(control->GetLocalTimeS(), c.times[step], 1e-6f) << step;
            EXPECT_EQ(control->GetOverflowCount(), c.overflows[step]) << step;
        }
        control->RemoveReference();
    }

    // Two cycles: the second end holds, after one overflow.
    Havok::DefaultAnimationControl* twice = Havok::DefaultAnimationControl::Create(container.GetBindings()[0], true, 2);
    twice->Step(5.0f);
    // One large step has to use up both cycles: the first end counts as an overflow, the second is
    // where the time stays.
    EXPECT_EQ(twice->GetLocalTimeS(), 1.0f);
    EXPECT_EQ(twice->GetOverflowCount(), 1);
    twice->RemoveReference();
}

TEST_F(AnimationKit, EasesMoveByRateTimesSecondsAndShapeTheWeight)
{
    Havok::AnimationContainer container;
    ReadFixture(container);
    Havok::AnimationBinding* binding = container.GetBindings()[0];

    Havok::DefaultAnimationControl* control = Havok::DefaultAnimationControl::Create(binding, false, -1);
    EXPECT_EQ(control->Ease().status, Havok::AnimationFade::OUT);
    // Progress measures how far the current fade has come, not how far in the control is, so a
    // control that is fully out also stands at 1.
    EXPECT_EQ(control->Ease().progress, 1.0f);
    EXPECT_EQ(control->GetWeight(), 0.0f);
    // Returns the seconds the fade will take: the full 0.5 from fully out, and 0 further down for
    // a control that is already in.
    EXPECT_FLOAT_EQ(Havok::StartAnimFadeIn(control->Ease(), 0.5f), 0.5f);
    control->Step(0.25f);
    // A fade of 0.5 s runs at a rate of 2 per second, so 0.25 s gives a progress of 0.5.
    EXPECT_FLOAT_EQ(control->Ease().progress, 0.5f);
    EXPECT_EQ(control->Ease().status, Havok::AnimationFade::FADING_IN);
    EXPECT_FLOAT_EQ(control->GetWeight(), 0.5f);  // the default curve is symmetric about its middle
    control->SetMasterWeight(0.5f);
    // The master weight multiplies the eased weight: 0.5 x 0.5 = 0.25.
    EXPECT_FLOAT_EQ(control->GetWeight(), 0.25f);
    control->Step(0.25f);
    EXPECT_EQ(control->Ease().status, Havok::AnimationFade::IN);
    EXPECT_EQ(control->GetWeight(), 0.5f);

    control->RemoveReference();

    // The custom ease-in curve of the motion actors: steeper at the start.
    const float in[4] = {0.0f, 0.75f, 1.0f, 1.0f};
    Havok::DefaultAnimationControl* custom = Havok::DefaultAnimationControl::Create(binding, false, -1);
    custom->SetEaseInCurve(in);
    Havok::StartAnimFadeIn(custom->Ease(), 1.0f);
    custom->Step(0.5f);
    // The cubic Bezier curve at t = 0.5, whose first control value of 0 drops out: 0.28125 + 0.375
    // + 0.125 = 0.78125, against 0.5 on the default curve.
    EXPECT_FLOAT_EQ(custom->GetWeight(), 3.0f * 0.25f * 0.5f * 0.75f + 3.0f * 0.5f * 0.25f + 0.125f);
    custom->RemoveReference();

    // An ease of 0 is fully in after its first step, however short; a control started eased in stays in.
    for (float seconds : {0.0f, 1e-30f, 2.0f})
    {
        // Rate times seconds cannot serve an ease of 0: an infinite rate times 0 s is not a
        // number, and a merely large rate times 1e-30 s stays near 0. The fade must finish in all
        // three cases.
        SCOPED_TRACE(seconds);
        Havok::DefaultAnimationControl* instant = Havok::DefaultAnimationControl::Create(binding, false, -1);
        Havok::StartAnimFadeIn(instant->Ease(), 0.0f);
        instant->Step(seconds);
        EXPECT_EQ(instant->Ease().status, Havok::AnimationFade::IN);
        EXPECT_EQ(instant->GetWeight(), 1.0f);
        instant->RemoveReference();
    }
    Havok::DefaultAnimationControl* eased = Havok::DefaultAnimationControl::Create(binding, true, -1);
    EXPECT_EQ(Havok::StartAnimFadeIn(eased->Ease(), 0.4f), 0.0f);
    EXPECT_EQ(eased->Ease().status, Havok::AnimationFade::IN);
    eased->RemoveReference();
}

TEST_F(AnimationKit, TwoFullWeightsAQuarterTurnApartBlendToTheEighthTurn)
{
    Havok::AnimationContainer container;
    ReadFixture(container);
    Havok::AnimatedSkeleton* animated = Havok::AnimatedSkeleton::Create(container.GetSkeletons()[0]);
    Havok::Pose* pose = Havok::Pose::Create(container.GetSkeletons()[0]);
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetFloatSlots().size(), 1u);

    Havok::DefaultAnimationControl* first = Havok::DefaultAnimationControl::Create(container.GetBindings()[0], true, -1);
    Havok::DefaultAnimationControl* second = Havok::DefaultAnimationControl::Create(container.GetBindings()[0], true, 1);
    // The second control stands on the last key while the first stays at time 0, so Arm gets the
    // identity from one and the quarter turn from the other.
    second->SetLocalTimeS(1.0f);
    ASSERT_TRUE(animated->AddAnimationControl(first));
    ASSERT_TRUE(animated->AddAnimationControl(second));
    // A control that is already added is refused, so it cannot count twice in the blend.
    EXPECT_FALSE(animated->AddAnimationControl(second));
    first->RemoveReference();  // the animated skeleton keeps the only references
    // Create gives one reference and adding the control takes another; dropping the test's own
    // leaves one.
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(animated->GetAnimationControl(1), second);
    second->RemoveReference();

    ASSERT_TRUE(animated->SampleAndCombine(*pose));
    // Equal weights meet halfway, at 45 degrees about z. A quaternion holds half the angle, hence
    // pi / 8: w is about 0.924 and z about 0.383.
    const float eighthW = std::cos(3.14159265f / 8.0f);
    const float eighthZ = std::sin(3.14159265f / 8.0f);
    ExpectRotation(pose->GetLocals()[1].rotation, 0.0f, 0.0f, eighthZ, eighthW);
    EXPECT_NEAR(pose->GetLocals()[1].translation[1], 1.0f, 1e-6f);
    // Bones no control drives keep their reference pose.
    EXPECT_EQ(pose->GetLocals()[2].translation[0], 1.0f);

    // One control at half weight: the reference pose fills the other half.
    first = animated->GetAnimationControl(0);
    // The animated skeleton held the last reference to this control, so first is not used after
    // its removal.
    ASSERT_TRUE(animated->RemoveAnimationControl(first));
    second->SetMasterWeight(0.5f);
    ASSERT_TRUE(animated->SampleAndCombine(*pose));
    ExpectRotation(pose->GetLocals()[1].rotation, 0.0f, 0.0f, eighthZ, eighthW);

    // Eased out: weight 0, sampled as the reference pose.
    Havok::StartAnimFadeOut(second->Ease(), 0.0f);
    // Starting the fade does not finish it; the control reaches OUT in a step, and a step of 0 s
    // is enough for a fade of 0.
    animated->StepDeltaTime(0.0f);
    EXPECT_EQ(second->Ease().status, Havok::AnimationFade::OUT);
    ASSERT_TRUE(animated->SampleAndCombine(*pose));
    ExpectRotation(pose->GetLocals()[1].rotation, 0.0f, 0.0f, 0.0f, 1.0f);
    delete pose;
    delete animated;
}

TEST_F(AnimationKit, ModelTransformsComposeThroughTheParents)
{
    Havok::AnimationContainer container;
    ReadFixture(container);
    Havok::Pose* pose = Havok::Pose::Create(container.GetSkeletons()[0]);
    const float half = std::sqrt(0.5f);
    {
        // The view lives only in this block, so nothing is written through it after the model
        // transforms have been computed.
        const auto locals = pose->AccessLocals();
        locals[0].translation[2] = 5.0f;
        locals[0].scale[0] = locals[0].scale[1] = locals[0].scale[2] = 2.0f;
        locals[1].rotation[2] = half;  // Arm turned a quarter about z: Hand's x offset becomes +y
        locals[1].rotation[3] = half;
    }
    // Root: (0, 0, 5) scaled 2; Arm at Root + 2 x (0, 1, 0); Hand at Arm + 2 x quarter-turn of (1, 0, 0).
    const Havok::QsTransform& hand = pose->GetBoneModel(2);
    EXPECT_NEAR(hand.translation[0], 0.0f, 1e-6f);
    EXPECT_NEAR(hand.translation[1], 4.0f, 1e-6f);
    EXPECT_NEAR(hand.translation[2], 5.0f, 1e-6f);
    // Scale is passed down the chain: Hand's own is 1 and Root's 2 reaches it through Arm.
    EXPECT_EQ(hand.scale[0], 2.0f);
    ExpectRotation(hand.rotation, 0.0f, 0.0f, half, half);

    // Writing the locals makes the model out of date again; the synchronised model is the same chain.
    pose->AccessLocals()[0].translation[2] = 0.0f;
    const auto model = pose->GetSyncedModel();
    // Only Root's z has changed, from 5 to 0, so Hand keeps y = 4 and Arm y = 2 while z follows
    // Root. A model left over from the earlier read would still show 5.
    EXPECT_NEAR(model[2].translation[1], 4.0f, 1e-6f);
    EXPECT_NEAR(model[2].translation[2], 0.0f, 1e-6f);
    EXPECT_NEAR(model[1].translation[1], 2.0f, 1e-6f);
    delete pose;
}
}
