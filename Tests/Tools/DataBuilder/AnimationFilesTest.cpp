#include "DataBuilder/AnimationFiles.h"

#include "Platform/Havok/AnimFile.h"

#include "Common/Crc32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
// A source folder of one unit with a sword and a buckler, and one weapon type to choose.
class AnimationFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "src" / "DataSheet");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    void WriteSources(int swordType)
    {
        std::ofstream(m_root / "src" / "DataSheet" / "DataSheet_Weapon.xml")
            << "<DataSheets class=\"DataSheet_Weapon\"><Database name=\"Equipment\">"
            << "<Record name=\"Weapon_Sword\"><WeaponType>" << swordType << "</WeaponType>"
            << "<LinkedCharac>2</LinkedCharac></Record>"
            << "<Record name=\"Weapon_Buckler\"><WeaponType>20</WeaponType><LinkedCharac>2</LinkedCharac></Record>"
            << "</Database></DataSheets>";
        std::ofstream(m_root / "src" / "DataSheet" / "DataSheet_Unit.xml")
            << "<DataSheets class=\"DataSheet_Unit\"><Database name=\"Units\">"
            << "<Record name=\"Unit_A\"><Model>skin_a</Model><FirstSlotPrimary>Weapon_Sword</FirstSlotPrimary>"
            << "<FirstSlotSecondary>Weapon_Buckler</FirstSlotSecondary></Record>"
            << "</Database></DataSheets>";
    }

    const std::filesystem::path m_root = std::filesystem::temp_directory_path() / "varnhold_animation_files_test";
};

TEST_F(AnimationFilesTest, EverySkinGetsTheAnimationsOfItsWeaponsAndStates)
{
    WriteSources(2);
    ASSERT_TRUE(DataBuilder::WriteDemoAnimations(m_root / "src", m_root / "Data"));
    std::ifstream in(m_root / "Data" / "3D" / "Skins" / "skin_a.anim", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Havok::AnimFile file;
    ASSERT_TRUE(Havok::ReadAnimFile(bytes, "skin_a", file));
    std::set<std::string> names;
    for (const Havok::AnimFileAnimation& animation : file.animations)
    {
        names.insert(animation.name);
        EXPECT_GT(animation.lengthS, 0.0f) << animation.name;
        EXPECT_GT(animation.frameCount, 0) << animation.name;
    }
    for (const char* name : {"Attack_R_1HSword_01", "Attack_R_1HSword_03", "Stance_1HSword", "Relax_1HSword",
                             "Run_1HSword", "KnockOut", "Death", "StandUp", "ChargeStrike", "Walk"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.count("Attack_L_1HSword_01"), 0u);  // a buckler does not strike
}

TEST_F(AnimationFilesTest, AWeaponTypeOutsideTheAnimationSetsIsRefused)
{
    WriteSources(21);
    EXPECT_FALSE(DataBuilder::WriteDemoAnimations(m_root / "src", m_root / "Data"));
}
}
