#include "DataBuilder/LevelFiles.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using TestSupport::GuidOf;
using TestSupport::LayoutText;
using TestSupport::NodeText;

const std::string CRATE = "3D/Props/Crate_01.fbx";

class LevelRules : public testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.WriteHeightmap("Hill.pgm", 9, 9, TestSupport::SlopeSamples(9, 9));
        m_folder.WriteProp("Crate_01", TestSupport::BoxRecord({-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}));
    }
    bool Check(const std::string& text)
    {
        m_folder.WriteLevelFile("Level.layout.xml", text);
        return DataBuilder::CheckLevel(m_folder.Root() + "Data", "Data/3D/Levels/Level");
    }
    static std::vector<std::string> Nodes(const std::string& tile = GuidOf("Crate_01"))
    {
        return {NodeText(6, "<Side>1</Side>"), NodeText(6, "<Side>2</Side>"), NodeText(4, tile)};
    }

    TestSupport::LevelFolder m_folder;
};

TEST_F(LevelRules, AcceptsALevelThatKeepsTheRules)
{
    EXPECT_TRUE(Check(LayoutText(64, 96, "Hill.pgm", 5.0f, {CRATE}, Nodes())));
}

TEST_F(LevelRules, RefusesLevelsThatBreakThem)
{
    std::string wrongGuid = LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes());
    wrongGuid.replace(wrongGuid.find("<Guid>") + 6, 1, "9");
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"NoMultipleOf32", LayoutText(48, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes())},
        {"TooSmall", LayoutText(16, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes())},
        {"NoGround", LayoutText(64, 64, "", 5.0f, {CRATE}, Nodes())},
        {"NoSideTwo", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, {NodeText(6, "<Side>1</Side>")})},
        {"TileGuidIsNotThePathHash", wrongGuid},
        {"PropNotCooked", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE, "3D/Props/Barrel_01.fbx"}, Nodes())},
        {"NodeNamesNoTilesetProp", LayoutText(64, 64, "Hill.pgm", 5.0f, {CRATE}, Nodes(GuidOf("Barrel_01")))},
        {"EmptyPath", LayoutText(64, 64, "Hill.pgm", 5.0f, {""}, Nodes())},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Check(c.text)) << c.name;
}

TEST_F(LevelRules, RefusesAMapWhoseLayoutIsMissing)
{
    EXPECT_FALSE(DataBuilder::CheckLevel(m_folder.Root() + "Data", "Data/3D/Levels/Nowhere"));
    EXPECT_FALSE(DataBuilder::CheckLevel(m_folder.Root() + "Data", "Levels/Level"));
}
}
