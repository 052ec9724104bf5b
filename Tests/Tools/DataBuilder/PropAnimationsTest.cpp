// The animation files the data builder makes for props: the demo door's, read back as the game reads it against
// the door's table, and a prop list that names an animation the builder cannot make, refused with the prop and
// the animation named.
#include "DataBuilder/LevelFiles.h"
#include "Platform/Havok/AnimFile.h"
#include "Support/TempFolder.h"
#include "Support/LevelFixtures.h"
#include "World/TilePrototype.h"

#include "Common/Crc32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace
{
const Havok::AnimFileAnimation* FindAnimation(const Havok::AnimFile& file, const std::string& name)
{
    for (const Havok::AnimFileAnimation& animation : file.animations)
    {
        if (animation.name == name)
            return &animation;
    }
    return nullptr;
}

// The rotation of a key as a turn about the z axis (degrees); NaN when it turns about another axis too.
double TurnAboutZ(const Havok::AnimFileTransform& key)
{
    if (std::fabs(key.rotation[0]) > 1e-6f || std::fabs(key.rotation[1]) > 1e-6f)
        return std::nan("");
    return 2.0 * std::atan2(key.rotation[2], key.rotation[3]) * 180.0 / std::numbers::pi;
}

std::uint32_t KeyOf(const char* name)
{
    return Crc32Strings(name, nullptr, 0u);
}

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return at + 4 <= bytes.size() ? static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                                                static_cast<std::uint32_t>(bytes[at + 3]) << 24)
                                  : 0u;
}

// The file read whole: the timing reader gives the names, keys and lengths, the kit's tree readers (as the game's
// animation loader runs them) the bones and each animation's tracks. False when a part does not read.
bool ReadWhole(const std::vector<std::uint8_t>& bytes, Havok::AnimFile& out)
{
    if (!Havok::ReadAnimFile(bytes, "test", out))
        return false;
    // The version, the skeleton tree (kind, length, payload), the name count and the names, then one tree a name.
    std::size_t at = 4;
    const auto tree = [&](std::span<const std::uint8_t>& payload)
    {
        const std::uint32_t length = U32At(bytes, at + 4);
        if (at + 8 + length > bytes.size())
            return false;
        payload = std::span<const std::uint8_t>(bytes).subspan(at + 8, length);
        at += 8 + length;
        return true;
    };
    std::span<const std::uint8_t> payload;
    Havok::AnimFileSkeleton skeleton;
    if (!tree(payload) || !Havok::ReadSkeletonTree(payload, "test", skeleton))
        return false;
    out.bones = skeleton.bones;
    const std::uint32_t count = U32At(bytes, at);
    at += 4;
    for (std::uint32_t i = 0; i < count && at < bytes.size(); ++i)
        at += 1 + bytes[at];
    if (count != out.animations.size())
        return false;
    for (Havok::AnimFileAnimation& animation : out.animations)
    {
        Havok::AnimFileAnimation full;
        if (!tree(payload) || !Havok::ReadAnimationTree(payload, "test", full))
            return false;
        animation.tracks = std::move(full.tracks);
    }
    return at == bytes.size();
}

// The door of the second campaign map: both animations its table names are in its file, swinging the panel about
// its hinge, and the table's opening and closing entries (the ones the door plays) are their keys.
TEST(DemoDoorAnimations, TheDoorsFileHoldsTheOpenAndCloseItsTablePlays)
{
    const std::string root = TestSupport::BuiltDataRoot();
    const std::vector<std::uint8_t> bytes = TestSupport::ReadBytes(root + "Data/3D/Props/Door_01.anim");
    ASSERT_FALSE(bytes.empty()) << "the builder writes the door's animations";
    Havok::AnimFile file;
    ASSERT_TRUE(ReadWhole(bytes, file));
    ASSERT_EQ(file.bones.size(), 2u);
    EXPECT_EQ(file.bones[1].name, "Panel");
    EXPECT_EQ(file.bones[1].parent, 0);
    EXPECT_FLOAT_EQ(file.bones[1].reference.translation[0], -1.0f) << "hinged at the panel's west edge";

    const struct
    {
        const char* name;
        double from, to;
    } clips[] = {{"Door_01_Open", 0.0, -90.0}, {"Door_01_Close", -90.0, 0.0}};
    for (const auto& clip : clips)
    {
        SCOPED_TRACE(clip.name);
        const Havok::AnimFileAnimation* animation = FindAnimation(file, clip.name);
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->key, KeyOf(clip.name));
        EXPECT_GT(animation->lengthS, 0.0f);
        ASSERT_EQ(animation->tracks.size(), 1u);
        const Havok::AnimFileTrack& track = animation->tracks[0];
        EXPECT_EQ(track.bone, 1);
        ASSERT_EQ(static_cast<std::int32_t>(track.keys.size()), animation->frameCount);
        ASSERT_GE(track.keys.size(), 2u);
        EXPECT_NEAR(TurnAboutZ(track.keys.front()), clip.from, 1e-3);
        EXPECT_NEAR(TurnAboutZ(track.keys.back()), clip.to, 1e-3);
        EXPECT_FLOAT_EQ(track.keys.back().translation[0], -1.0f) << "the hinge stays where it is";
    }

    TilePrototype door(0, "3D/Props/Door_01.fbx");
    const PropCollision* record = door.LoadCollision(root);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->hasAnimTable);
    ASSERT_EQ(record->animStates, (std::vector<std::string>{"Close", "Open"}));
    // Row: the target state, column: the current one (Close 0, Open 1).
    ASSERT_EQ(record->animMatrix.size(), 4u);
    EXPECT_EQ(static_cast<std::uint32_t>(record->animMatrix[1 * 2 + 0]), KeyOf("Door_01_Open"));
    EXPECT_EQ(static_cast<std::uint32_t>(record->animMatrix[0 * 2 + 1]), KeyOf("Door_01_Close"));
    EXPECT_EQ(PropAnimationPath("3D/Props/Door_01.fbx"), "3D/Props/Door_01.anim");
}

class CookPropsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "src" / "Props");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Cooks a prop list of the one prop; the builder's message is kept.
    bool Cook(const std::string& prop)
    {
        std::ofstream(m_root / "src" / "Props" / "Props.xml") << "<Props>" << prop << "</Props>";
        std::set<std::string> cooked;
        testing::internal::CaptureStderr();
        const bool ok = DataBuilder::CookProps(m_root / "src", m_root / "Data", cooked);
        m_message = testing::internal::GetCapturedStderr();
        return ok;
    }
    std::filesystem::path Output(const char* name) const { return m_root / "Data" / "3D" / "Props" / name; }

    // A folder of this process: suites of other processes (other checkouts too) build the same files.
    TestSupport::TempFolder m_folder;
    const std::filesystem::path m_root = m_folder.Path();
    std::string m_message;
};

constexpr const char* HINGE = "<Skeleton><Bone name=\"Frame\"/><Bone name=\"Panel\" parent=\"Frame\" at=\"-1 0 0\"/>"
                              "</Skeleton><Part name=\"Panel\" bone=\"Panel\" texture=\"3D/Textures/Placeholder.tga\">"
                              "<Box min=\"-1 -0.1 0\" max=\"1 0.1 2\"/></Part>";

// Each Animation is written from its Clip, about the Clip's axis; a prop list that names one without its Clip (or
// with no Skeleton at all) fails with the prop and the animation in its message.
TEST_F(CookPropsTest, EveryAnimationAPropNamesIsWrittenAndOneWithoutItsClipIsRefused)
{
    ASSERT_TRUE(Cook(std::string("<Prop path=\"3D/Props/Hatch_01.fbx\"><Box min=\"-1 -0.1 0\" max=\"1 0.1 2\"/>") +
                     HINGE +
                     "<Animation from=\"Close\" to=\"Open\" name=\"Hatch_Open\"/>"
                     "<Clip name=\"Hatch_Open\" bone=\"Panel\" axis=\"y\" length=\"0.5\" from=\"0\" to=\"60\"/>"
                     "</Prop>"))
        << m_message;
    Havok::AnimFile file;
    ASSERT_TRUE(ReadWhole(TestSupport::ReadBytes(Output("Hatch_01.anim").string()), file));
    const Havok::AnimFileAnimation* open = FindAnimation(file, "Hatch_Open");
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->tracks.size(), 1u);
    const Havok::AnimFileTransform& last = open->tracks[0].keys.back();
    EXPECT_NEAR(last.rotation[1], std::sin(30.0 * std::numbers::pi / 180.0), 1e-6) << "turned about y";
    EXPECT_FLOAT_EQ(last.rotation[0], 0.0f);
    EXPECT_FLOAT_EQ(last.rotation[2], 0.0f);
    EXPECT_TRUE(std::filesystem::exists(Output("Hatch_01.qef")));

    const struct
    {
        const char* what;
        std::string prop;
        const char* named;  // what the message must name beside the prop's path
    } refused[] = {
        {"no Skeleton",
         "<Prop path=\"3D/Props/Gate_02.fbx\"><Box min=\"-1 -0.1 0\" max=\"1 0.1 2\" triangles=\"false\"/>"
         "<Animation from=\"Close\" to=\"Open\" name=\"Gate_02_Open\"/></Prop>",
         "\"Gate_02_Open\""},
        {"a Clip missing",
         std::string("<Prop path=\"3D/Props/Gate_02.fbx\"><Box min=\"-1 -0.1 0\" max=\"1 0.1 2\"/>") + HINGE +
             "<Animation from=\"Close\" to=\"Open\" name=\"Gate_02_Open\"/>"
             "<Animation from=\"Open\" to=\"Close\" name=\"Gate_02_Shut\"/>"
             "<Clip name=\"Gate_02_Open\" bone=\"Panel\" axis=\"z\" length=\"1\" from=\"0\" to=\"-90\"/></Prop>",
         "\"Gate_02_Shut\""},
        {"an axis that is none",
         std::string("<Prop path=\"3D/Props/Gate_02.fbx\"><Box min=\"-1 -0.1 0\" max=\"1 0.1 2\"/>") + HINGE +
             "<Animation from=\"Close\" to=\"Open\" name=\"Gate_02_Open\"/>"
             "<Clip name=\"Gate_02_Open\" bone=\"Panel\" axis=\"w\" length=\"1\" from=\"0\" to=\"-90\"/></Prop>",
         "axis"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Cook(c.prop));
        EXPECT_NE(m_message.find("3D/Props/Gate_02.fbx"), std::string::npos) << m_message;
        EXPECT_NE(m_message.find(c.named), std::string::npos) << m_message;
        EXPECT_FALSE(std::filesystem::exists(Output("Gate_02.qef"))) << "a refused prop is not cooked";
    }
}
}
