#include "Platform/Havok/AnimFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Written by hand from the layout: version 1; skeleton tree (kind 1, 4 bytes, 2 bones); one name "Run" with its
// zero; one animation tree (kind 2, 20 bytes): 0.5 s, 15 frames, one tag {0x11223344, 7}.
const std::vector<std::uint8_t> GOLDEN = {
    0x01, 0x00, 0x00, 0x00,                          // version
    0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,  // skeleton tree, 4 bytes
    0x02, 0x00, 0x00, 0x00,                          // 2 bones
    0x01, 0x00, 0x00, 0x00,                          // 1 animation
    0x04, 'R', 'u', 'n', 0x00,                       // its name
    0x02, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,  // animation tree, 20 bytes
    0x00, 0x00, 0x00, 0x3F,                          // 0.5 s
    0x0F, 0x00, 0x00, 0x00,                          // 15 frames
    0x01, 0x00, 0x00, 0x00,                          // 1 tag
    0x44, 0x33, 0x22, 0x11, 0x07, 0x00, 0x00, 0x00,  // key, value
};

Havok::AnimFile GoldenFile()
{
    Havok::AnimFile file;
    file.boneCount = 2;
    Havok::AnimFileAnimation run;
    run.name = "Run";
    run.lengthS = 0.5f;
    run.frameCount = 15;
    run.tags.push_back({0x11223344u, 7});
    file.animations.push_back(run);
    return file;
}

TEST(AnimFile, TheWriterGivesTheHandWrittenImageAndTheReaderItsFields)
{
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(Havok::WriteAnimFile(GoldenFile(), bytes));
    EXPECT_EQ(bytes, GOLDEN);

    Havok::AnimFile file;
    ASSERT_TRUE(Havok::ReadAnimFile(GOLDEN, "golden", file));
    EXPECT_EQ(file.boneCount, 2u);
    ASSERT_EQ(file.animations.size(), 1u);
    EXPECT_EQ(file.animations[0].name, "Run");
    EXPECT_EQ(file.animations[0].key, 0x683BE220u);  // the standard CRC-32 of "Run"
    EXPECT_EQ(file.animations[0].lengthS, 0.5f);
    EXPECT_EQ(file.animations[0].frameCount, 15);
    ASSERT_EQ(file.animations[0].tags.size(), 1u);
    EXPECT_EQ(file.animations[0].tags[0].key, 0x11223344u);
    EXPECT_EQ(file.animations[0].tags[0].value, 7);
}

TEST(AnimFile, EveryTruncationIsRefusedAndLeavesNothing)
{
    for (std::size_t size = 0; size < GOLDEN.size(); ++size)
    {
        const std::vector<std::uint8_t> cut(GOLDEN.begin(), GOLDEN.begin() + static_cast<std::ptrdiff_t>(size));
        Havok::AnimFile file;
        EXPECT_FALSE(Havok::ReadAnimFile(cut, "cut", file)) << size;
        EXPECT_TRUE(file.animations.empty()) << size;
    }
}

TEST(AnimFile, CorruptedBytesNeverReadPastTheImage)
{
    // Every byte flipped in turn: each image is either refused or read within its bounds (the sanitizers watch).
    for (std::size_t i = 0; i < GOLDEN.size(); ++i)
    {
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}})
        {
            std::vector<std::uint8_t> bad = GOLDEN;
            bad[i] = value;
            Havok::AnimFile file;
            if (Havok::ReadAnimFile(bad, "corrupt", file))
            {
                EXPECT_LE(file.animations.size(), 1u);
            }
        }
    }
}

TEST(AnimFile, AWrongVersionOrAnEmptySkeletonIsRefusedAndABadAnimationTreeIsSkipped)
{
    std::vector<std::uint8_t> bytes = GOLDEN;
    bytes[0] = 2;
    Havok::AnimFile file;
    EXPECT_FALSE(Havok::ReadAnimFile(bytes, "version", file));

    bytes = GOLDEN;
    bytes[12] = 0;  // no bones
    EXPECT_FALSE(Havok::ReadAnimFile(bytes, "bones", file));

    bytes = GOLDEN;
    bytes[25] = 9;  // the animation tree has another kind: its name gets nothing
    ASSERT_TRUE(Havok::ReadAnimFile(bytes, "kind", file));
    EXPECT_TRUE(file.animations.empty());

    bytes = GOLDEN;
    bytes.push_back(0);  // trailing byte
    EXPECT_FALSE(Havok::ReadAnimFile(bytes, "trailing", file));

    bytes = GOLDEN;
    bytes[16] = 0xFF;  // a count far beyond the bytes
    bytes[19] = 0x7F;
    EXPECT_FALSE(Havok::ReadAnimFile(bytes, "count", file));
}

TEST(AnimFile, ALengthThatIsNegativeInfiniteOrNotANumberRefusesTheFile)
{
    constexpr float INF = std::numeric_limits<float>::infinity();
    struct Case
    {
        float lengthS;
        std::int32_t frames;
        bool read;
    };
    const Case cases[] = {{INF, 15, false}, {-INF, 15, false}, {std::numeric_limits<float>::quiet_NaN(), 15, false},
                          {-0.5f, 15, false}, {0.5f, -1, false}, {0.0f, 0, true}, {3.0e38f, 15, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lengthS);
        std::vector<std::uint8_t> bytes = GOLDEN;
        std::memcpy(bytes.data() + 33, &c.lengthS, 4);  // the animation's length, then its frame count
        std::memcpy(bytes.data() + 37, &c.frames, 4);
        Havok::AnimFile file;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Havok::ReadAnimFile(bytes, "lengths", file), c.read);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(file.animations.size(), c.read ? 1u : 0u);
        EXPECT_EQ(log.find("the file is refused") != std::string::npos, !c.read) << log;
    }
}
}
