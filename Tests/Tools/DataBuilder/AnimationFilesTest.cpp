/*
 * Each test writes a small XML source tree into a temporary folder, runs
 * DataBuilder::WriteDemoAnimations on it, and either reads the result back or expects a refusal.
 * WriteSources has to run before the builder, since SetUp leaves the source folder without any
 * XML. Accepted sources are checked through the readers Havok::ReadAnimFile and
 * QelRenderer::LoadLinkAsset, so the tests look at names, entries and visibility instead of raw
 * bytes. Refused sources are the same tree with one detail changed, so a false result can be
 * traced to that detail.
 */
#include "DataBuilder/AnimationFiles.h"

#include "Platform/Havok/AnimFile.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Rendering/ArmourNodeTable.h"

#include "Common/Crc32.h"

#include <gtest/gtest.h>

#include "Support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
// Each Level row holds one flag per Part, in Part order: "1 0" shows Armour_A and hides Armour_B.
// The refusal test edits this text by exact substring, so a change of spacing or numbers here must
// be repeated there.
constexpr const char* SKINS =
    "<Skins><Weapon name=\"wpn_sword\" min=\"-0.1 -0.01 -0.03\" max=\"0.9 0.01 0.03\">"
    "<Trail from=\"0.3 0 0\" to=\"0.9 0 0\"/></Weapon>"
    "<Weapon name=\"wpn_buckler\" min=\"-0.1 0 -0.2\" max=\"0.1 0.05 0.2\"/>"
    "<Armour skin=\"skin_a\"><Part name=\"Armour_A\" bone=\"Spine\" min=\"-0.1 -0.1 0\" max=\"0.1 0.1 0.4\"/>"
    "<Part name=\"Armour_B\" bone=\"Head\" min=\"-0.1 -0.1 0\" max=\"0.1 0.1 0.3\"/>"
    "<Level shown=\"1 0\"/><Level shown=\"1 1\"/><Level shown=\"0 1\"/></Armour></Skins>";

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

    // swordType goes only into the sword's record; the buckler stays at type 20. Opening an
    // ofstream truncates the file, so a second call in one test replaces the earlier sources. Each
    // stream is a temporary that closes at the end of its statement, so the files are complete
    // when the builder reads them.
    void WriteSources(int swordType, const std::string& skins = SKINS)
    {
        std::filesystem::create_directories(m_root / "src" / "3D");
        std::ofstream(m_root / "src" / "3D" / "Skins.xml") << skins;
        std::ofstream(m_root / "src" / "DataSheet" / "DataSheet_Weapon.xml")
            << "<DataSheets class=\"DataSheet_Weapon\"><Database name=\"Equipment\">"
            << "<Record name=\"Weapon_Sword\"><WeaponType>" << swordType << "</WeaponType>"
            << "<LinkedCharac>2</LinkedCharac><WeaponCat>1</WeaponCat><Model>wpn_sword</Model></Record>"
            << "<Record name=\"Weapon_Buckler\"><WeaponType>20</WeaponType><LinkedCharac>2</LinkedCharac>"
            << "<WeaponCat>2</WeaponCat><Model>wpn_buckler</Model></Record>"
            << "</Database></DataSheets>";
        // The names form a chain: the unit's slots name the weapon records, whose Model names a
        // Weapon in Skins.xml, and the unit's own Model, skin_a, names the Armour there. Renaming
        // one end alone breaks the chain.
        std::ofstream(m_root / "src" / "DataSheet" / "DataSheet_Unit.xml")
            << "<DataSheets class=\"DataSheet_Unit\"><Database name=\"Units\">"
            << "<Record name=\"Unit_A\"><Model>skin_a</Model><FirstSlotPrimary>Weapon_Sword</FirstSlotPrimary>"
            << "<FirstSlotSecondary>Weapon_Buckler</FirstSlotSecondary></Record>"
            << "</Database></DataSheets>";
    }

    // A folder of this process: suites of other processes (other checkouts too) build the same files.
    TestSupport::TempFolder m_folder;
    // Must stay declared after m_folder: members are initialised in declaration order, and this
    // one reads the folder's path.
    const std::filesystem::path m_root = m_folder.Path();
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
    // The names were gathered in a set, so a count of 1 means the animation is present, not that
    // it was written only once.
    for (const char* name : {"Attack_R_1HSword_01", "Attack_R_1HSword_03", "Stance_1HSword", "Relax_1HSword",
                             "Run_1HSword", "KnockOut", "Death", "StandUp", "ChargeStrike", "Walk"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.count("Attack_L_1HSword_01"), 0u);  // a buckler does not strike
}

TEST_F(AnimationFilesTest, AWeaponTypeOutsideTheAnimationSetsIsRefused)
{
    // The buckler's 20 is accepted by the other tests, so only the sword's 21 can cause the
    // refusal.
    WriteSources(21);
    EXPECT_FALSE(DataBuilder::WriteDemoAnimations(m_root / "src", m_root / "Data"));
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The armoured skin gets its parts as hidden entries after "Skin" and the table of slot 2 naming them by index;
// each weapon skin is cooked, the sword with its trail entry.
TEST_F(AnimationFilesTest, ArmourPartsAndTheirTableJoinTheSkinAndEachWeaponSkinIsCooked)
{
    WriteSources(2);
    ASSERT_TRUE(DataBuilder::WriteDemoAnimations(m_root / "src", m_root / "Data"));
    const std::filesystem::path folder = m_root / "Data" / "3D" / "Skins";
    QelRenderer::Bucket bucket(nullptr, "Read", 0);
    QelRenderer::BufferDataStore device;
    QelRenderer::Link skin;
    skin.Init(nullptr);
    skin.SetFlags(QelRenderer::Link::FLAG_NOT_LOADED | QelRenderer::Link::FLAG_NO_PLACEMENT);
    ASSERT_TRUE(QelRenderer::LoadLinkAsset(bucket, skin, ReadBytes(folder / "skin_a.qef"), &device));
    const std::vector<QelRenderer::Node>& entries = skin.GetHead().drawEntries;
    // Fatal on a mismatch, because the lines below index the entries directly.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_STREQ(entries[0].name, "Skin");
    EXPECT_TRUE(entries[0].IsVisible());
    EXPECT_STREQ(entries[1].name, "Armour_A");
    EXPECT_STREQ(entries[2].name, "Armour_B");
    EXPECT_FALSE(entries[1].IsVisible());
    EXPECT_FALSE(entries[2].IsVisible());
    const std::optional<ArmourNodeTable> table = GetArmourNodeTable(skin);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->GetPartCount(), 2);
    EXPECT_EQ(table->GetLevelCount(), 3);
    const bool shown[3][2] = {{true, false}, {true, true}, {false, true}};
    // Levels count from 1 but parts from 0, hence level - 1 when indexing shown.
    for (std::int32_t level = 1; level <= 3; ++level)
    {
        for (std::int32_t part = 0; part < 2; ++part)
        {
            const std::optional<ArmourNodeEntry> entry = table->GetEntry(level, part);
            ASSERT_TRUE(entry.has_value());
            // Entry 0 is "Skin", so part p sits at draw entry p + 1. For level 3, part 1 this
            // expects node 2, visible, from the row "0 1".
            EXPECT_EQ(entry->node, part + 1);
            EXPECT_EQ(entry->visible, shown[level - 1][part]) << level << " " << part;
        }
    }

    QelRenderer::Link sword;
    sword.Init(nullptr);
    sword.SetFlags(QelRenderer::Link::FLAG_NOT_LOADED | QelRenderer::Link::FLAG_NO_PLACEMENT);
    ASSERT_TRUE(QelRenderer::LoadLinkAsset(bucket, sword, ReadBytes(folder / "wpn_sword.qef"), &device));
    ASSERT_EQ(sword.GetHead().drawEntries.size(), 2u);
    EXPECT_STREQ(sword.GetHead().drawEntries[0].name, "Mesh");
    EXPECT_STREQ(sword.GetHead().drawEntries[1].name, "Trail");
    EXPECT_TRUE(std::filesystem::exists(folder / "wpn_buckler.qef"));
}

// Weapon skins and armours the game could not show as the records ask are refused.
TEST_F(AnimationFilesTest, WeaponSkinsAndArmoursThatDoNotFitTheRecordsAreRefused)
{
    // Changes only the first match, in its own copy of the text. A missing substring is reported
    // with EXPECT because ASSERT cannot be used in a lambda that returns a value; the text then
    // comes back unchanged.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The data sheet still asks for wpn_sword, so the record's Model no longer matches a Weapon.
    const std::string noSword = replaced(SKINS, "wpn_sword", "wpn_other");
    const std::string noTrail = replaced(SKINS, "<Trail from=\"0.3 0 0\" to=\"0.9 0 0\"/>", "");
    const struct
    {
        const char* name;
        std::string skins;
        // A fragment to be found in the error output, so that a refusal for some other reason does
        // not pass the case.
        const char* message;
    } cases[] = {
        {"a weapon Model that is no weapon skin", noSword, "is no weapon skin"},
        {"a hand-to-hand weapon without trail", noTrail, "has no Trail"},
        {"a level that does not name each part", replaced(SKINS, "<Level shown=\"0 1\"/>", "<Level shown=\"0\"/>"),
         "each Part"},
        {"an armour no unit wears", replaced(SKINS, "skin=\"skin_a\"", "skin=\"skin_b\""), "no unit record"},
        {"an armour part on a bone the skeleton lacks", replaced(SKINS, "bone=\"Head\"", "bone=\"Tail\""),
         "bone it lacks"},
        {"a box of min above max", replaced(SKINS, "max=\"0.1 0.05 0.2\"", "max=\"0.1 -0.05 0.2\""),
         "min below max"},
    };
    // All cases share one folder, since SetUp runs once per test; each WriteSources call
    // overwrites the previous case's XML.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteSources(2, c.skins);
        testing::internal::CaptureStderr();
        // Kept non-fatal so that the capture is always ended below; returning here would leave
        // stderr captured.
        EXPECT_FALSE(DataBuilder::WriteDemoAnimations(m_root / "src", m_root / "Data"));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
}
}
