/*
 * Tests reading, lookups and tagged writing of the game design record and its small nested
 * classes. For the binary reads, DesignImage fills a record with recognisable values and
 * serializes it, Splice replaces one stretch of those bytes, and the result is read into a second
 * record to see what an absent part does to its own field and to those around it. The other tests
 * fill records directly and check their range handling or their exact tagged bytes.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GameDesignData.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

// The game design record's binary image is long; these tests take it from a filled record and change the few
// bytes they are about. The table-entry values are unlike any other four bytes of the image.
Bytes DesignImage(GameDesignData& design)
{
    // Changes the record it is given as well as returning its image. The values must stay
    // distinctive, because Splice locates a field by its bytes and fails if the same sequence
    // occurs twice.
    ArrayArmorSensibility* first = design.m_armorSensibility.AppendNew();
    first->m_armorType = 7771;
    first->m_damageType = 7772;
    first->m_criticalModifier = 7773;
    ArrayArmorSensibility* second = design.m_armorSensibility.AppendNew();
    second->m_armorType = 7774;
    second->m_damageType = 7775;
    second->m_criticalModifier = 7776;
    ArrayArmorDamageModifier* damage = design.m_armorDamageModifier.AppendNew();
    damage->m_armorType = 6661;
    damage->m_damageType = 6662;
    damage->m_damageModifier = 0.75f;
    design.m_hitChanceMod.m_easyModifier = 0.125f;
    design.m_hitChanceMod.m_normalModifier = 0.25f;
    design.m_hitChanceMod.m_hardModifier = 0.375f;
    design.m_playerArmorMod.m_easyModifier = 1.5f;
    design.m_playerArmorMod.m_normalModifier = 2.5f;
    design.m_playerArmorMod.m_hardModifier = 3.5f;
    design.m_penaltyXp = 0.625f;
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    EXPECT_TRUE(WriteBinary(writer, design));
    return Written(array);
}

// Replaces the one occurrence of from by to; fails the test when it is not there exactly once.
void Splice(Bytes& image, const Bytes& from, const Bytes& to)
{
    auto found = std::search(image.begin(), image.end(), from.begin(), from.end());
    ASSERT_NE(found, image.end());
    // Searching again from one byte further on proves that the match is unique. A failed ASSERT
    // leaves only Splice, so the calling test goes on with the image unchanged.
    ASSERT_EQ(std::search(found + 1, image.end(), from.begin(), from.end()), image.end());
    // Erasing invalidates the old iterator; the one returned marks the gap where the replacement
    // goes, which may have a different length.
    found = image.erase(found, found + static_cast<std::ptrdiff_t>(from.size()));
    image.insert(found, to.begin(), to.end());
}

TEST(GameDesignRecords, BinaryTableListSkipsAnAbsentEntryAndTheNextFieldReads)
{
    GameDesignData source;
    Bytes image = DesignImage(source);
    // The list is a count followed by a presence int for each entry, with the three fields only if
    // it is 1. The count stays 2 while the second entry shrinks to a lone 0, so the image loses 12
    // bytes and the list ends up with one element.
    Splice(image, Cat({I32(2), I32(1), I32(7771), I32(7772), I32(7773), I32(1), I32(7774), I32(7775), I32(7776)}),
           Cat({I32(2), I32(1), I32(7771), I32(7772), I32(7773), I32(0)}));
    FakeResolver resolver;
    auto design = std::make_unique<GameDesignData>();
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, design.get(), 1, false));
    EXPECT_FALSE(reader.HasFailed());
    // Nothing left over shows that the reader consumed no field bytes for the absent entry;
    // otherwise the fields checked below would be read from shifted positions.
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(design->m_armorSensibility.Num(), 1u);
    EXPECT_EQ(design->m_armorSensibility.At(0).GetClassId(), ArrayArmorSensibility::CLASS_ID);
    EXPECT_EQ(design->m_armorSensibility.At(0).m_criticalModifier, 7773);
    ASSERT_EQ(design->m_armorDamageModifier.Num(), 1u);
    EXPECT_EQ(design->m_armorDamageModifier.At(0).m_damageType, 6662);
    EXPECT_EQ(design->m_armorDamageModifier.At(0).m_damageModifier, 0.75f);
    EXPECT_EQ(design->m_penaltyXp, 0.625f);
}

TEST(GameDesignRecords, BinaryNestedMemberWithoutPresenceKeepsItsValues)
{
    GameDesignData source;
    Bytes image = DesignImage(source);
    // A nested member is a presence int and then its three floats. Clearing the presence drops 16
    // bytes to 4, and the reader must go on directly with the next field.
    Splice(image, Cat({I32(1), F32(0.125f), F32(0.25f), F32(0.375f)}), I32(0));
    FakeResolver resolver;
    auto design = std::make_unique<GameDesignData>();
    // Values unlike both the defaults and the source make it visible that an absent member is left
    // as it was, not reset.
    design->m_hitChanceMod.m_easyModifier = 5.0f;
    design->m_hitChanceMod.m_hardModifier = 7.0f;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(resolver, reader, design.get(), 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(design->m_hitChanceMod.m_easyModifier, 5.0f);
    EXPECT_EQ(design->m_hitChanceMod.m_hardModifier, 7.0f);
    EXPECT_EQ(design->m_playerArmorMod.m_easyModifier, 1.5f);
    EXPECT_EQ(design->m_playerArmorMod.m_hardModifier, 3.5f);
}

TEST(GameDesignRecords, ArmorDamageModifierIsTakenByPositionOrIsOne)
{
    struct Case
    {
        std::int32_t armorType;
        std::int32_t damageType;
        std::uint32_t entries;
        float expected;
    };
    // Entry i holds 10 + i.
    const Case cases[] = {
        {2, 3, 27, 17.0f}, {1, 1, 27, 10.0f}, {3, 9, 27, 36.0f}, {0, 3, 27, 1.0f}, {4, 3, 27, 1.0f},
        {2, 0, 27, 1.0f},  {2, 10, 27, 1.0f}, {2, 3, 7, 1.0f},   {1, 3, 7, 16.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.armorType << " " << c.damageType << " " << c.entries);
        auto design = std::make_unique<GameDesignData>();
        // The entries' own type fields are left unset, so the lookup can depend on nothing but
        // their position.
        for (std::uint32_t i = 0; i < c.entries; ++i)
            design->m_armorDamageModifier.AppendNew()->m_damageModifier = 10.0f + static_cast<float>(i);
        EXPECT_EQ(design->GetArmorDamageModifier(c.armorType, c.damageType), c.expected);
    }
}

TEST(GameDesignRecords, DifficultyAndUnlockLookupsGiveZeroOutsideTheirRange)
{
    DataSheetDifficultyModifier modifier;
    modifier.m_easyModifier = 0.5f;
    modifier.m_normalModifier = 1.0f;
    modifier.m_hardModifier = 2.0f;
    EXPECT_EQ(modifier.GetValue(0), 0.5f);
    EXPECT_EQ(modifier.GetValue(1), 1.0f);
    EXPECT_EQ(modifier.GetValue(2), 2.0f);
    EXPECT_EQ(modifier.GetValue(3), 0.0f);
    EXPECT_EQ(modifier.GetValue(-1), 0.0f);

    auto design = std::make_unique<GameDesignData>();
    design->m_equipmentEvoUnlockLvl.InsertAt(0, 2);
    design->m_equipmentEvoUnlockLvl.InsertAt(1, 5);
    design->m_equipmentEvoUnlockLvl.InsertAt(2, 9);
    EXPECT_EQ(design->GetEquipmentEvoUnlockLevel(0), 2);
    EXPECT_EQ(design->GetEquipmentEvoUnlockLevel(2), 9);
    // Levels are looked up by zero-based position, so with three entries 3 is the first index
    // outside.
    EXPECT_EQ(design->GetEquipmentEvoUnlockLevel(3), 0);
    EXPECT_EQ(design->GetEquipmentEvoUnlockLevel(1000), 0);
}

TEST(GameDesignRecords, SmallClassesWriteTheirFieldsUnderTheirTaggedNames)
{
    DataSheetDifficultyModifier modifier;
    modifier.m_easyModifier = 0.5f;
    modifier.m_normalModifier = 1.0f;
    modifier.m_hardModifier = 2.0f;
    ArrayArmorSensibility sensibility;
    sensibility.m_armorType = 1;
    sensibility.m_damageType = 2;
    sensibility.m_criticalModifier = 3;
    ArrayArmorDamageModifier damage;
    damage.m_armorType = 4;
    damage.m_damageType = 5;
    damage.m_damageModifier = 0.25f;
    ArrayHeightBonus height;
    height.m_heightDiff = 1.5f;
    height.m_bonus = 2.5f;
    ArrayLinkedCharacOfSkill linked;
    linked.m_skillCat = 6;
    linked.m_characteristic = 7;
    struct Case
    {
        CDataSheet* record;
        Bytes expected;
    };
    // Each image is the class id, the fields as name and value in a fixed order, and a closing
    // 0xFF byte. The names are part of the stored format and can differ from the members, as "Easy
    // modifier" does from m_easyModifier.
    const Case cases[] = {
        {&modifier, Cat({I32(22), Tag("Easy modifier", F32(0.5f)), Tag("Normal modifier", F32(1.0f)),
                         Tag("Hard modifier", F32(2.0f)), {0xFF}})},
        {&sensibility, Cat({I32(25), Tag("ArmorType", I32(1)), Tag("DamageType", I32(2)),
                            Tag("CriticalModifier", I32(3)), {0xFF}})},
        {&damage, Cat({I32(26), Tag("ArmorType", I32(4)), Tag("DamageType", I32(5)),
                       Tag("DamageModifier", F32(0.25f)), {0xFF}})},
        {&height, Cat({I32(27), Tag("HeightDiff", F32(1.5f)), Tag("Bonus", F32(2.5f)), {0xFF}})},
        {&linked, Cat({I32(28), Tag("SkillCat", I32(6)), Tag("Characteristic", I32(7)), {0xFF}})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record->GetClassId());
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        ASSERT_TRUE(WriteTagged(c.record, writer, {{22, true}, {25, true}, {26, true}, {27, true}, {28, true}}));
        EXPECT_EQ(Written(array), c.expected);
    }
}
}
