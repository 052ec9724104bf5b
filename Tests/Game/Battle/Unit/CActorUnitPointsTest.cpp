/*
 * Checks how characteristic points, skill points, runes and glyphs are spent. The functions under
 * test are static and work on plain records, so no battle is built: a test fills a unit or warband
 * record, calls the function and reads the records back. A purchase returns true, lowers the stock
 * by its cost and, for characteristics and runes, reports the amount spent to the statistics if
 * given any. A refused one returns false, and the tests expect the stock to be as it was.
 */
#include "Battle/IBattleStatistics.h"
#include "Battle/Unit/CActorUnit.h"

#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_WarBand.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Records every statistic update as key and amount.
class StatisticsJournal final : public IBattleStatistics
{
public:
    bool IsReady() const override { return true; }
    bool UnlockAchievement(const char*) override { return true; }
    bool UpdateIntStat(const char* key, std::int32_t value, bool add) override
    {
        // Every update has to be an increment; a total sent with the flag off would fail the test
        // here.
        EXPECT_TRUE(add);
        // The key is copied into a string, so the entry does not depend on the caller's pointer
        // staying valid.
        updates.emplace_back(key, value);
        return true;
    }
    bool AddToFloatStat(const char*, float) override { return true; }

    std::vector<std::pair<std::string, std::int32_t>> updates;
};

struct CostCase
{
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and must differ from row to row.
    std::string name;
    std::int32_t given;
    std::int32_t limit;
    std::int32_t kind;
    std::int32_t cost;
};

// The cost depends on how often the limit fits into the points given: 2 of 3 is not once and costs
// 1, 3 of 3 is once and costs 2, 6 of 3 is twice and costs 4. A limit of 0 or less, or a kind
// outside 2 to 8, falls back to 1.
const CostCase COST_CASES[] = {
    {"NothingGivenYet", 0, 3, 2, 1},
    {"BelowTheFirstLimit", 2, 3, 2, 1},
    {"AtTheFirstLimit", 3, 3, 2, 2},
    {"AtTwiceTheLimit", 6, 3, 2, 4},
    {"ALimitOfZeroCostsOne", 6, 0, 2, 1},
    {"ANegativeLimitCostsOne", 6, -3, 2, 1},
    {"KindBelowTheCharacteristics", 6, 3, 1, 1},
    {"KindPastTheCharacteristics", 6, 3, 9, 1},
};

class CharacteristicCostTest : public testing::TestWithParam<CostCase>
{
};

// The case's given points and limit go into the Bravery fields (kind 8) and, for the other kinds, Force's.
TEST_P(CharacteristicCostTest, TheCostDoublesTheStepsOfTheLimitReached)
{
    const CostCase& c = GetParam();
    std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_Points");
    record->m_characForceGivenPoints = c.given;
    record->m_characForceCostLimit = c.limit;
    EXPECT_EQ(CActorUnit::GetCharacteristicCost(record.get(), c.kind), c.cost);
    std::unique_ptr<DataSheet_Unit> brave = MakeTestUnitRecord("Unit_Brave");
    brave->m_characBraveryGivenPoints = c.given;
    brave->m_characBraveryCostLimit = c.limit;
    // Kind 8 is the last valid one. Only the rows for kind 2 are repeated with it, since the
    // others are about kinds that are out of range.
    if (c.kind == 2)
    {
        EXPECT_EQ(CActorUnit::GetCharacteristicCost(brave.get(), 8), c.cost);
    }
}

INSTANTIATE_TEST_SUITE_P(CActorUnitPoints, CharacteristicCostTest, testing::ValuesIn(COST_CASES),
                         [](const auto& info) { return info.param.name; });

TEST(CActorUnitPoints, ACharacteristicPointIsBoughtAtItsCostAndCountedInTheStatistics)
{
    // Without a record the cost is the same fallback of 1, not an error.
    EXPECT_EQ(CActorUnit::GetCharacteristicCost(nullptr, 2), 1);
    std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_Points");
    record->m_characAgilityGivenPoints = 3;
    record->m_characAgilityCostLimit = 3;
    record->m_characPoints = 3;
    StatisticsJournal statistics;
    // Kind 4 is Agility: 3 given at a limit of 3 cost 2, which leaves 3 - 2 = 1. The next point
    // would cost 2 again and is refused.
    EXPECT_TRUE(CActorUnit::AddStatsPoints(record.get(), 4, &statistics));
    EXPECT_EQ(record->m_characAgilityGivenPoints, 4);
    EXPECT_EQ(record->m_characPoints, 1);
    EXPECT_FALSE(CActorUnit::AddStatsPoints(record.get(), 4, &statistics));  // 2 wanted, 1 left
    // Nothing has been given to Intelligence, so the last point pays for it. The statistics may be
    // null; the purchase goes through without a report.
    EXPECT_TRUE(CActorUnit::AddStatsPoints(record.get(), 6, nullptr));       // Intelligence costs 1
    EXPECT_EQ(record->m_characIntelligenceGivenPoints, 1);
    EXPECT_EQ(record->m_characPoints, 0);
    EXPECT_FALSE(CActorUnit::AddStatsPoints(record.get(), 9, &statistics));
    EXPECT_FALSE(CActorUnit::AddStatsPoints(nullptr, 4, &statistics));
    // One entry from five calls: the refused ones report nothing, and the paid one without
    // statistics has nowhere to. The amount is the cost of 2, not the single point gained.
    ASSERT_EQ(statistics.updates.size(), 1u);
    EXPECT_EQ(statistics.updates[0], std::make_pair(std::string("ID_STAT_POINT_SPENT"), 2));
}

// Skill evolutions of a level-3 unit: one of three skills unlocked, one at level 5, one at four of five.
class SkillUpgradeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_record = MakeTestUnitRecord("Unit_Points");
        m_record->m_level = 3;
        m_record->m_skillPoints = 2;
        for (int i = 0; i < 5; ++i)
            m_skills[i].m_level = i + 1;
        Fill(m_open, 1, 3, 1);
        Fill(m_later, 5, 3, 0);
        Fill(m_dear, 1, 5, 4);
        m_record->m_skillEvo.InsertAt(0, &m_open);
        m_record->m_skillEvo.InsertAt(1, &m_later);
        m_record->m_skillEvo.InsertAt(2, nullptr);
        m_record->m_skillEvo.InsertAt(3, &m_dear);
    }
    // The last argument is how many skills, from the front of the list, are already unlocked,
    // which makes it also the index of the next one. The lists share the fixture's skill records.
    void Fill(DataSheet_SkillEvolution& evolution, std::int32_t unlockLevel, int skills, std::int32_t unlocked)
    {
        evolution.m_unlockLvl = unlockLevel;
        evolution.m_internalUnlockIndex = unlocked;
        for (int i = 0; i < skills; ++i)
            evolution.m_skills.InsertAt(evolution.m_skills.Count(), &m_skills[i]);
    }

    DataSheet_Skill m_skills[5];
    DataSheet_SkillEvolution m_open;
    DataSheet_SkillEvolution m_later;
    DataSheet_SkillEvolution m_dear;
    std::unique_ptr<DataSheet_Unit> m_record;
};

TEST_F(SkillUpgradeTest, AnUnlockedEvolutionTakesOnePointUntilItsFourthSkillAndTwoFromThere)
{
    // From 1 of 3 to 2 of 3 for one point, which leaves 1. The fifth skill of the evolution at
    // index 3 costs 2 and has to wait.
    EXPECT_TRUE(CActorUnit::UpgradeSkill(m_record.get(), 0));
    EXPECT_EQ(m_open.m_internalUnlockIndex, 2);
    EXPECT_EQ(m_record->m_skillPoints, 1);
    EXPECT_FALSE(CActorUnit::UpgradeSkill(m_record.get(), 3));  // two points wanted
    EXPECT_EQ(m_dear.m_internalUnlockIndex, 4);
    m_record->m_skillPoints = 5;
    // 5 - 2 = 3 points remain, and the list of five is now full, so the next call on it fails
    // despite the points. The third skill at index 0 then takes one more, leaving 2.
    EXPECT_TRUE(CActorUnit::UpgradeSkill(m_record.get(), 3));
    EXPECT_EQ(m_dear.m_internalUnlockIndex, 5);
    EXPECT_EQ(m_record->m_skillPoints, 3);
    EXPECT_FALSE(CActorUnit::UpgradeSkill(m_record.get(), 3));  // every skill unlocked
    EXPECT_TRUE(CActorUnit::UpgradeSkill(m_record.get(), 0));
    EXPECT_FALSE(CActorUnit::UpgradeSkill(m_record.get(), 0));
    EXPECT_EQ(m_record->m_skillPoints, 2);
}

TEST_F(SkillUpgradeTest, ALockedMissingOrOutOfListEvolutionIsRefused)
{
    EXPECT_FALSE(CActorUnit::UpgradeSkill(m_record.get(), 1));  // level 5 wanted
    // Index 2 holds a null entry, index 4 is the first past the four entries, and -1 lies before
    // them; each is refused without touching the points.
    EXPECT_FALSE(CActorUnit::UpgradeSkill(m_record.get(), 2));
    EXPECT_FALSE(CActorUnit::UpgradeSkill(m_record.get(), 4));
    EXPECT_FALSE(CActorUnit::UpgradeSkill(m_record.get(), -1));
    EXPECT_FALSE(CActorUnit::UpgradeSkill(nullptr, 0));
    EXPECT_EQ(m_record->m_skillPoints, 2);
    EXPECT_EQ(m_later.m_internalUnlockIndex, 0);
}

// Six evolutions of a level-4 unit with a sword, opening at levels 1, 1, 2, 3, 4 and 9; the one at index 1 grants
// nothing on its left.
class EvolutionUpgradeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_design = MakeTestDesign();
        // The test design may bring levels of its own. They are cleared so that the level at index
        // i belongs to the evolution at index i.
        m_design->m_equipmentEvoUnlockLvl.Clear();
        for (std::int32_t level : {1, 1, 2, 3, 4, 9})
            m_design->m_equipmentEvoUnlockLvl.InsertAt(m_design->m_equipmentEvoUnlockLvl.Count(), level);
        m_record = MakeTestUnitRecord("Unit_Points");
        m_record->m_level = 4;
        for (DataSheet_Unit::EvolutionList* list :
             {&m_record->m_slot1Evolution, &m_record->m_slot2Evolution, &m_record->m_armorEvolution})
        {
            for (int i = 0; i < 6; ++i)
            {
                // A new entry starts in state 1, nothing chosen. An upgrade writes 2 for the left
                // skill or 3 for the right one.
                DataSheet_EquipmentEvo* evolution = list->AppendNew();
                evolution->m_leftSkill = i == 1 ? nullptr : &m_left;
                evolution->m_rightSkill = &m_right;
            }
        }
        // One rune of each kind. The weapon runes serve both weapon slots; armour has its own.
        m_warband.m_weaponBook = 1;
        m_warband.m_armorBook = 1;
    }
    std::vector<std::int32_t> States(const DataSheet_Unit::EvolutionList& list) const
    {
        std::vector<std::int32_t> states;
        for (std::uint32_t i = 0; i < list.Num(); ++i)
            states.push_back(list.At(i).m_state);
        return states;
    }

    DataSheet_Skill m_left;
    DataSheet_Skill m_right;
    std::unique_ptr<GameDesignData> m_design;
    std::unique_ptr<DataSheet_Unit> m_record;
    DataSheet_WarBand m_warband;
    StatisticsJournal m_statistics;
};

TEST_F(EvolutionUpgradeTest, AChoiceThatGrantsNothingIsKeptFreeAndTheWalkGoesOnToTheNextOpenEvolution)
{
    m_record->m_slot1Evolution.At(0).m_state = 3;
    m_warband.m_weaponBook = 2;
    // The walk skips index 0, already chosen. Index 1 has no left skill, so it is marked 2 without
    // payment and the walk goes on; index 2 takes the choice for one rune, 2 - 1 = 1, and ends the
    // walk. Index 3 is open at level 4 but stays at 1.
    EXPECT_TRUE(CActorUnit::UpgradeSlot1(m_record.get(), &m_warband, m_design.get(), 2, &m_statistics));
    EXPECT_EQ(States(m_record->m_slot1Evolution), (std::vector<std::int32_t>{3, 2, 2, 1, 1, 1}));
    EXPECT_EQ(m_warband.m_weaponBook, 1);
    // The state picks the skill: 2 gives the left, 3 the right, and an evolution still at 1 gives
    // none.
    EXPECT_EQ(CActorUnit::GetEvolutionSkill(m_record->m_slot1Evolution.At(2)), &m_left);
    EXPECT_EQ(CActorUnit::GetEvolutionSkill(m_record->m_slot1Evolution.At(0)), &m_right);
    EXPECT_EQ(CActorUnit::GetEvolutionSkill(m_record->m_slot1Evolution.At(3)), nullptr);
    // The free choice at index 1 is not reported; only the rune paid for index 2 is.
    ASSERT_EQ(m_statistics.updates.size(), 1u);
    EXPECT_EQ(m_statistics.updates[0], std::make_pair(std::string("ID_WEAPON_POINT_SPENT"), 1));
}

TEST_F(EvolutionUpgradeTest, TheEvolutionAtIndexFourCostsTwoAndIsPassedOverWithOneRuneLeft)
{
    for (std::uint32_t i = 0; i < 4; ++i)
        m_record->m_slot2Evolution.At(i).m_state = 3;
    m_record->m_level = 9;  // index 5 opens too
    // Index 4 needs two runes and there is one, so the walk passes it and spends the rune on index
    // 5. With the book then empty, the second call fails although index 4 is still open.
    EXPECT_TRUE(CActorUnit::UpgradeSlot2(m_record.get(), &m_warband, m_design.get(), 3, &m_statistics));
    EXPECT_EQ(States(m_record->m_slot2Evolution), (std::vector<std::int32_t>{3, 3, 3, 3, 1, 3}));
    EXPECT_EQ(m_warband.m_weaponBook, 0);
    EXPECT_FALSE(CActorUnit::UpgradeSlot2(m_record.get(), &m_warband, m_design.get(), 3, &m_statistics));

    m_warband.m_weaponBook = 2;
    // Two runes now pay for index 4, left open behind a chosen index 5: each call searches from
    // the front again.
    EXPECT_TRUE(CActorUnit::UpgradeSlot2(m_record.get(), &m_warband, m_design.get(), 2, &m_statistics));
    EXPECT_EQ(m_record->m_slot2Evolution.At(4).m_state, 2);
    EXPECT_EQ(m_warband.m_weaponBook, 0);
    ASSERT_EQ(m_statistics.updates.size(), 2u);
    // The report counts runes, not evolutions: 2 for this single choice.
    EXPECT_EQ(m_statistics.updates[1].second, 2);
}

TEST_F(EvolutionUpgradeTest, TheUnitsLevelOpensTheEvolutionsAndWithoutRunesOrRecordsNothingChanges)
{
    m_record->m_level = 1;
    m_warband.m_weaponBook = 5;
    // At level 1 only the first two evolutions are open. Both have a right skill and cost one rune
    // each, 5 - 2 = 3, and the third call is refused with runes to spare.
    EXPECT_TRUE(CActorUnit::UpgradeSlot1(m_record.get(), &m_warband, m_design.get(), 3, nullptr));
    EXPECT_TRUE(CActorUnit::UpgradeSlot1(m_record.get(), &m_warband, m_design.get(), 3, nullptr));
    EXPECT_FALSE(CActorUnit::UpgradeSlot1(m_record.get(), &m_warband, m_design.get(), 3, nullptr));
    EXPECT_EQ(States(m_record->m_slot1Evolution), (std::vector<std::int32_t>{3, 3, 1, 1, 1, 1}));
    EXPECT_EQ(m_warband.m_weaponBook, 3);

    m_warband.m_weaponBook = 0;
    m_record->m_level = 4;
    // Level 4 now opens index 2, but the book is empty. The calls after it leave out the warband,
    // the design and the unit record in turn, and each is refused.
    EXPECT_FALSE(CActorUnit::UpgradeSlot1(m_record.get(), &m_warband, m_design.get(), 3, nullptr));
    EXPECT_FALSE(CActorUnit::UpgradeSlot1(m_record.get(), nullptr, m_design.get(), 3, nullptr));
    EXPECT_FALSE(CActorUnit::UpgradeSlot1(m_record.get(), &m_warband, nullptr, 3, nullptr));
    EXPECT_FALSE(CActorUnit::UpgradeSlot1(nullptr, &m_warband, m_design.get(), 3, nullptr));
    EXPECT_EQ(m_record->m_slot1Evolution.At(2).m_state, 1);
}

TEST_F(EvolutionUpgradeTest, ArmourRunesGoOnlyToAUnitWearingArmour)
{
    // A rune is there, yet without armour on the record nothing is chosen or paid. Once armour is
    // set, the same call succeeds and takes from the armour book alone.
    EXPECT_FALSE(CActorUnit::UpgradeArmor(m_record.get(), &m_warband, m_design.get(), 2, &m_statistics));
    EXPECT_EQ(m_record->m_armorEvolution.At(0).m_state, 1);
    DataSheet_Armor armor;
    m_record->m_armor = &armor;
    EXPECT_TRUE(CActorUnit::UpgradeArmor(m_record.get(), &m_warband, m_design.get(), 2, &m_statistics));
    EXPECT_EQ(m_record->m_armorEvolution.At(0).m_state, 2);
    EXPECT_EQ(m_warband.m_armorBook, 0);
    EXPECT_EQ(m_warband.m_weaponBook, 1);
    ASSERT_EQ(m_statistics.updates.size(), 1u);
    EXPECT_EQ(m_statistics.updates[0], std::make_pair(std::string("ID_ARMOR_POINT_SPENT"), 1));
}

// Two glyphs in the support catalogue; the warband holds 1 and 0 of them, and no count for a third.
class GlyphStockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_design = MakeTestDesign();
        // Catalogue and stock go by the same index: the glyph at index i has its count at index i
        // of the warband's list. The stock is one entry shorter, which leaves the third glyph
        // without a count.
        m_design->m_supportGlyphs.m_glyphs.Clear();
        m_design->m_supportGlyphs.m_glyphs.InsertAt(0, &m_first);
        m_design->m_supportGlyphs.m_glyphs.InsertAt(1, &m_second);
        m_design->m_supportGlyphs.m_glyphs.InsertAt(2, &m_third);
        m_warband.m_supportGlyphs.InsertAt(0, 1);
        m_warband.m_supportGlyphs.InsertAt(1, 0);
        // The slot's category decides which family's catalogue and stock are used.
        m_slot.m_glyphCat = static_cast<std::int32_t>(GlyphFamily::Support);
    }

    DataSheet_Glyph m_first;
    DataSheet_Glyph m_second;
    DataSheet_Glyph m_third;
    std::unique_ptr<GameDesignData> m_design;
    DataSheet_WarBand m_warband;
    DataSheet_GlyphSlot m_slot;
};

TEST_F(GlyphStockTest, AGlyphInStockGoesIntoTheSlotOnceAndOnlyFromItsOwnFamily)
{
    EXPECT_FALSE(DataSheet_WarBand::TakeGlyphFromStock(&m_warband, m_design.get(), &m_slot, 1));  // none left
    EXPECT_FALSE(DataSheet_WarBand::TakeGlyphFromStock(&m_warband, m_design.get(), &m_slot, 2));  // past the stock
    EXPECT_FALSE(DataSheet_WarBand::TakeGlyphFromStock(&m_warband, m_design.get(), &m_slot, 3));
    EXPECT_FALSE(DataSheet_WarBand::TakeGlyphFromStock(&m_warband, m_design.get(), &m_slot, -1));
    EXPECT_EQ(m_slot.m_glyph, nullptr);
    // Taking the glyph sets it in the slot and lowers its count from 1 to 0, so asking for it
    // again is refused.
    EXPECT_TRUE(DataSheet_WarBand::TakeGlyphFromStock(&m_warband, m_design.get(), &m_slot, 0));
    EXPECT_EQ(m_slot.m_glyph, &m_first);
    EXPECT_EQ(m_warband.m_supportGlyphs.At(0), 0);
    EXPECT_FALSE(DataSheet_WarBand::TakeGlyphFromStock(&m_warband, m_design.get(), &m_slot, 0));

    // Four in stock do not help while the offensive catalogue is empty: a glyph needs both an
    // entry and a count. Category 5 matches no family, and the count of 4 must survive every
    // refusal.
    m_warband.m_offensiveGlyphs.InsertAt(0, 4);
    m_slot.m_glyphCat = static_cast<std::int32_t>(GlyphFamily::Offensive);  // no offensive catalogue entry
    m_design->m_offensiveGlyphs.m_glyphs.Clear();
    EXPECT_FALSE(DataSheet_WarBand::TakeGlyphFromStock(&m_warband, m_design.get(), &m_slot, 0));
    m_slot.m_glyphCat = 5;
    EXPECT_FALSE(DataSheet_WarBand::TakeGlyphFromStock(&m_warband, m_design.get(), &m_slot, 0));
    EXPECT_FALSE(DataSheet_WarBand::TakeGlyphFromStock(nullptr, m_design.get(), &m_slot, 0));
    EXPECT_EQ(m_warband.m_offensiveGlyphs.At(0), 4);
}
}
