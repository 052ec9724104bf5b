// Which cooked models give every actor a look of its own: a skin's Property is written shared (each Link that loads
// it draws a copy), a plain prop's is not (every tile of it draws the one item).
#include "DataBuilder/SkinFiles.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Support/LevelFixtures.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The Property body's shared byte (after its step mask) in the pinned image of the skin below.
constexpr std::size_t SHARED_FLAG_AT = 90;

std::vector<Havok::AnimFileBone> TwoBones()
{
    std::vector<Havok::AnimFileBone> bones(2);
    bones[0].name = "Root";
    bones[1].name = "Pelvis";
    bones[1].parent = 0;
    bones[1].reference.translation[2] = 1.0f;
    return bones;
}

// Every draw entry's Property of the cooked bytes read as the game reads them: whether it is shared.
std::vector<bool> SharedFlags(const std::vector<std::uint8_t>& bytes)
{
    QelRenderer::Bucket bucket(nullptr, "Read", 0);
    QelRenderer::BufferDataStore store;
    QelRenderer::Link link;
    link.Init(nullptr);
    link.SetFlags(QelRenderer::Link::FLAG_NOT_LOADED | QelRenderer::Link::FLAG_NO_PLACEMENT);
    std::vector<bool> flags;
    if (!QelRenderer::LoadLinkAsset(bucket, link, bytes, &store))
        return flags;
    for (const QelRenderer::Node& entry : link.GetHead().drawEntries)
        flags.push_back(entry.drawGeometry != nullptr && entry.drawGeometry->GetProperty().IsShared());
    link.ClearDrawEntries();
    return flags;
}

TEST(CookedLooks, ASkinIsWrittenSharedAsItsPinnedImageShows)
{
    std::vector<std::uint8_t> skin;
    ASSERT_TRUE(DataBuilder::CookSkinBytes(TwoBones(), "3D/Skins/Pinned.anim", skin));
    const std::filesystem::path golden = std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) /
                                         "Tests" / "Goldens" / "DataBuilder" / "PinnedSkin.qef";
    const char* write = std::getenv("VARNHOLD_WRITE_GOLDENS");
    if (write != nullptr && std::string(write) == "1")
    {
        std::filesystem::create_directories(golden.parent_path());
        TestSupport::WriteBytes(golden.string(), skin);
    }
    const std::vector<std::uint8_t> pinned = TestSupport::ReadBytes(golden.string());
    ASSERT_EQ(skin.size(), pinned.size()) << golden << "; VARNHOLD_WRITE_GOLDENS=1 writes it";
    const auto differ = std::mismatch(skin.begin(), skin.end(), pinned.begin());
    EXPECT_EQ(differ.first, skin.end()) << "first different byte at " << differ.first - skin.begin();
    ASSERT_GT(pinned.size(), SHARED_FLAG_AT);
    EXPECT_EQ(pinned[SHARED_FLAG_AT], 1u);
    EXPECT_EQ(SharedFlags(skin), std::vector<bool>{true});
}

// The data folder as the builder writes it: units' skins and animated props shared, a plain prop not.
TEST(CookedLooks, TheBuiltSkinsAndAnimatedPropsAreSharedAndAPlainPropIsNot)
{
    const struct
    {
        const char* file;
        bool shared;
    } cases[] = {
        {"Data/3D/Skins/unit_veskar_warden.qef", true},
        {"Data/3D/Props/Chest_01.qef", true},
        {"Data/3D/Props/Door_01.qef", true},
        {"Data/3D/Props/Crate_01.qef", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> bytes = TestSupport::ReadBytes(TestSupport::BuiltDataRoot() + c.file);
        ASSERT_FALSE(bytes.empty()) << "build the DemoData target";
        const std::vector<bool> flags = SharedFlags(bytes);
        ASSERT_FALSE(flags.empty());
        EXPECT_EQ(std::count(flags.begin(), flags.end(), c.shared), static_cast<std::ptrdiff_t>(flags.size()));
    }
}
}
