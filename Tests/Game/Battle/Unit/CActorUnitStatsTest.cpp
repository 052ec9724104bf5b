/*
 * Checks the numbers a unit derives from its record, its modifiers and the battle around it:
 * maxima, spending, healing, regeneration, armour, speeds and ranges. Expected values are worked
 * out by hand from the test record and the fixture's design data, so changing either one changes
 * the sums here. Tests adjust a unit by adding to its modifiers or by editing its record in place;
 * a changed level reaches the maxima after RecomputeMaxValues. Cases that need their own design
 * data, record or scenario build a fresh battle inside the loop.
 */
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Skill.h"
#include "Events/CombatRollEvents.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
// The test record at level 1 with HpConst 5: 100 + Constitution 10 x 5.
constexpr float TEST_MAX_LIFE = 150.0f;
// The same record without its Constitution share: 150 - 10 x 5.
constexpr float TEST_SCRIPTED_MAX_LIFE = 100.0f;

class UnitStatsTest : public testing::Test
{
protected:
    void SetUp() override { m_battle.Build(); }

    // Units stand on the x axis, so the distance between two of them is the difference of their x
    // values.
    CActorUnit* AddUnit(std::int32_t warband, float x, std::int32_t competenceType = CActorUnit::ENERGY_STAMINA)
    {
        auto record = MakeTestUnitRecord("unit.unit");
        record->m_competenceType = competenceType;
        CActorUnit* unit = m_battle.AddUnit(warband, std::move(record), Math::LocalVector3{x, 0.0f, 0.0f});
        // A fatal ASSERT returns without a value and would not compile in a function that returns
        // a pointer, so this check can only be an EXPECT.
        EXPECT_NE(unit, nullptr);
        return unit;
    }

    // Sets modifier index to value on the unit, whatever it held.
    static void SetModifier(CActorUnit& unit, std::uint32_t index, float value)
    {
        // AddModifier accumulates, so the difference is added: to reach 1.5 from 4 it adds -2.5.
        // Index 0 and indices past the array cannot be set this way, because they keep reading 0.
        unit.AddModifier(index, value - unit.GetModifier(index));
    }

    UnitBattleFixture m_battle;
};

// Records every heal while it lives; listener lists are static, so it always leaves its list.
class HealRecorder
{
public:
    struct Heal
    {
        const IEventUnit* unit;
        float amount;
    };

    HealRecorder()
    {
        // The listener writes straight into m_heals through a reference, so the recorder must stay
        // at one address while it is registered.
        m_listener = new Listener(m_heals);
        CEventPool<CEventHeal>::AddListener(m_listener);
    }
    // This body runs before the members are destroyed, so no heal can reach the listener once
    // m_heals is gone.
    ~HealRecorder() { CEventPool<CEventHeal>::RemoveListener(m_listener); }
    // A copy would share the listener pointer and remove it a second time.
    HealRecorder(const HealRecorder&) = delete;
    HealRecorder& operator=(const HealRecorder&) = delete;

    const std::vector<Heal>& Heals() const { return m_heals; }

private:
    class Listener final : public EventLogCallback<CEventHeal>
    {
    public:
        explicit Listener(std::vector<Heal>& heals) : m_heals(heals) {}
        // Copies the two values out, since the event is only lent for the duration of the call.
        void OnEvent(CEventHeal& event) override { m_heals.push_back({event.m_unit, event.m_amount}); }

    private:
        std::vector<Heal>& m_heals;
    };

    std::vector<Heal> m_heals;
    Listener* m_listener;
};

TEST_F(UnitStatsTest, InitFillsResourcesFromRecordAndConstitution)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    EXPECT_EQ(unit->GetMaxLife(), TEST_MAX_LIFE);
    EXPECT_EQ(unit->GetLife(), TEST_MAX_LIFE);
    EXPECT_EQ(unit->GetMaxMana(), 20.0f);
    // Mana and faith get their maxima too, although this unit's competence is stamina.
    EXPECT_EQ(unit->GetMaxFaith(), 40.0f);
    EXPECT_EQ(unit->GetMaxStamina(), 30.0f);
    EXPECT_EQ(unit->GetModifierCount(), CActorUnit::MODIFIER_COUNT);
}

TEST_F(UnitStatsTest, CharacteristicsAddGivenPointsAndTheirModifier)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    unit->GetRecord()->m_characWisdomGivenPoints = 3;
    SetModifier(*unit, 7, 1.5f);
    SetModifier(*unit, 2, -2.0f);
    // Base 10 + 3 given points + 1.5 from the modifier. A characteristic and its modifier share
    // one index, 7 for Wisdom.
    EXPECT_EQ(unit->GetWisdom(), 14.5f);
    EXPECT_EQ(unit->GetCharacteristic(7), 14.5f);
    EXPECT_EQ(unit->GetCharacteristic(2), 8.0f);
    // 1 and 9 lie outside the characteristics and read 0.
    EXPECT_EQ(unit->GetCharacteristic(1), 0.0f);
    EXPECT_EQ(unit->GetCharacteristic(9), 0.0f);
}

TEST_F(UnitStatsTest, SpendingStopsAtOneLifeAndZeroEnergy)
{
    struct Case
    {
        const char* name;
        float before;
        float cost;
        float lifeAfter;
        float energyAfter;  // mana, faith and stamina from the same value
    };
    // Life has a floor of 1 and the energies a floor of 0, so a cost of 5 at 1 leaves life at 1
    // but empties the energy. The life floor does not lift a value already under it: 0.5 stays
    // 0.5.
    const Case cases[] = {
        {"CostAboveLifeLeavesOne", 50.0f, 100.0f, 1.0f, 0.0f},
        {"CostOfLifeMinusOneLeavesOne", 20.0f, 19.0f, 1.0f, 1.0f},
        {"SmallCost", 20.0f, 5.5f, 14.5f, 14.5f},
        {"AtOneTakesNothing", 1.0f, 5.0f, 1.0f, 0.0f},
        {"BelowOneTakesNothing", 0.5f, 5.0f, 0.5f, 0.0f},
        {"ZeroCost", 10.0f, 0.0f, 10.0f, 10.0f},
    };
    CActorUnit* unit = AddUnit(0, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        unit->SetLife(c.before);
        unit->SpendLife(c.cost);
        EXPECT_EQ(unit->GetLife(), c.lifeAfter);

        // Emptying first and then restoring puts the energy at the wanted value. The 50 of the
        // first case is cut to the maxima of 20, 40 and 30, but its cost of 100 still ends at 0;
        // the other cases fit under all three.
        unit->SpendMana(unit->GetMana());
        unit->RestoreMana(c.before);
        unit->SpendMana(c.cost);
        EXPECT_EQ(unit->GetMana(), c.energyAfter);
        unit->SpendFaith(unit->GetFaith());
        unit->RestoreFaith(c.before);
        unit->SpendFaith(c.cost);
        EXPECT_EQ(unit->GetFaith(), c.energyAfter);
        unit->SpendStamina(unit->GetStamina());
        unit->RestoreStamina(c.before);
        unit->SpendStamina(c.cost);
        EXPECT_EQ(unit->GetStamina(), c.energyAfter);
    }
}

TEST_F(UnitStatsTest, HealStopsAtMaximumButReportsTheWholeAmount)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    HealRecorder recorder;
    unit->SetLife(100.0f);
    // A heal of zero or less changes nothing and raises no event, so the recorder must still be
    // empty below.
    unit->Heal(0.0f);
    unit->Heal(-10.0f);
    EXPECT_EQ(unit->GetLife(), 100.0f);
    EXPECT_TRUE(recorder.Heals().empty());

    unit->Heal(20.0f);
    EXPECT_EQ(unit->GetLife(), 120.0f);
    // 120 + 500 is cut to 150, while the event carries the full 500. Whoever sums these events
    // gets healing given, not life gained.
    unit->Heal(500.0f);
    EXPECT_EQ(unit->GetLife(), TEST_MAX_LIFE);
    ASSERT_EQ(recorder.Heals().size(), 2u);
    EXPECT_EQ(recorder.Heals()[0].unit, static_cast<const IEventUnit*>(unit));
    EXPECT_EQ(recorder.Heals()[0].amount, 20.0f);
    EXPECT_EQ(recorder.Heals()[1].amount, 500.0f);
}

TEST_F(UnitStatsTest, RestoreStopsAtMaximumAndIgnoresNonPositiveAmounts)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    // Mana starts at 20, so 5 is left. The negative restore is ignored, 4 brings it to 9, and 400
    // is cut to the maximum.
    unit->SpendMana(15.0f);
    unit->RestoreMana(-3.0f);
    EXPECT_EQ(unit->GetMana(), 5.0f);
    unit->RestoreMana(4.0f);
    EXPECT_EQ(unit->GetMana(), 9.0f);
    unit->RestoreMana(400.0f);
    EXPECT_EQ(unit->GetMana(), unit->GetMaxMana());
}

TEST_F(UnitStatsTest, EnergyFollowsTheCompetenceType)
{
    struct Case
    {
        const char* name;
        std::int32_t competenceType;
        float maxEnergy;
        float regen;  // per second, from the test design data
    };
    // Mana regen: 1 + Wisdom 10 x 0.1 + Intelligence 10 x 0.05; faith alone uses FaithMod0.
    const Case cases[] = {
        {"None", 0, 0.0f, 0.0f},
        {"Stamina", 1, 30.0f, 2.0f},
        {"Mana", 2, 20.0f, 1.0f + 10.0f * 0.1f + 10.0f * 0.05f},
        {"Faith", 3, 40.0f, 0.5f},
        {"Unknown", 4, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UnitBattleFixture battle;
        battle.Build();
        auto record = MakeTestUnitRecord("energy.unit");
        record->m_competenceType = c.competenceType;
        CActorUnit* unit = battle.AddUnit(0, std::move(record), Math::LocalVector3{});
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->GetMaxEnergy(), c.maxEnergy);
        EXPECT_EQ(unit->GetEnergy(), c.maxEnergy);
        // Mana gives 1 + 1 + 0.5 = 2.5 per second. Competence types 0 and 4 have no energy to
        // regenerate.
        EXPECT_FLOAT_EQ(unit->GetEnergyRegen(), c.regen);
        // SetEnergy keeps the value between 0 and the maximum. Types without an energy have a
        // maximum of 0, so even 12 ends at 0 for them.
        unit->SetEnergy(12.0f);
        EXPECT_EQ(unit->GetEnergy(), c.maxEnergy > 0.0f ? 12.0f : 0.0f);
        unit->SetEnergy(1000.0f);
        EXPECT_EQ(unit->GetEnergy(), c.maxEnergy);
        unit->SetEnergy(-5.0f);
        EXPECT_EQ(unit->GetEnergy(), 0.0f);
    }
}

TEST(UnitStatsScenarioTest, ScriptedUnitsMaximumLifeIgnoresConstitution)
{
    // Declared before the battle that points at it, so it is destroyed after it.
    FakeScenarioNode scenario;
    UnitBattleFixture battle(&scenario);
    battle.Build();
    ASSERT_TRUE(battle.Battle().IsScenarioBattle());
    CActorUnit* player = battle.AddUnit(0, MakeTestUnitRecord("player.unit"), Math::LocalVector3{});
    // In a scenario battle the unit of warband 1 counts as scripted, and the player's unit in
    // warband 0 gets the Constitution share as usual.
    CActorUnit* scripted = battle.AddUnit(1, MakeTestUnitRecord("scripted.unit"), Math::LocalVector3{20.0f, 0, 0});
    ASSERT_NE(player, nullptr);
    ASSERT_NE(scripted, nullptr);
    ASSERT_TRUE(scripted->IsScripted());
    EXPECT_EQ(player->ComputeMaxLife(), TEST_MAX_LIFE);
    EXPECT_EQ(scripted->ComputeMaxLife(), TEST_SCRIPTED_MAX_LIFE);
    EXPECT_EQ(scripted->GetMaxLife(), TEST_SCRIPTED_MAX_LIFE);

    // Nor does a scripted unit regenerate life.
    battle.Battle().SetExplorationSettled(true);
    scripted->SetLife(50.0f);
    // A whole second in a settled exploration would give another unit 1 percent of its maximum, so
    // life staying at 50 shows that regeneration is skipped.
    scripted->Regenerate(Common::Dt(1000));
    EXPECT_EQ(scripted->GetLife(), 50.0f);
}

TEST_F(UnitStatsTest, FaithRegenerationCountsAlliesUpToThree)
{
    struct Case
    {
        int alliesNear;
        float regen;
    };
    // 0.5 per second, plus 0.5 for each ally up to three: 3 allies and 5 allies both give 2.0. The
    // ally count itself is not capped and reads 5 in the last case.
    const Case cases[] = {{0, 0.5f}, {1, 1.0f}, {2, 1.5f}, {3, 2.0f}, {5, 2.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.alliesNear);
        UnitBattleFixture battle;
        battle.Build();
        CActorUnit* priest = battle.AddUnit(0, MakeTestUnitRecord("priest.unit"), Math::LocalVector3{});
        ASSERT_NE(priest, nullptr);
        // The modifier is added after the cap, so the last two cases expect 2.25.
        SetModifier(*priest, CActorUnit::MODIFIER_FAITH_REGEN, 0.25f);
        // The allies stand 1 to 5 away, inside the reach of 5 + 0.5 + 0.5 = 6; the far unit at 6.5
        // is outside it.
        for (int i = 0; i < c.alliesNear; ++i)
            battle.AddUnit(0, MakeTestUnitRecord("ally.unit"), Math::LocalVector3{1.0f + i, 0.0f, 0.0f});
        // Beyond 5 + both radii, and an enemy close by: neither counts as an ally.
        battle.AddUnit(0, MakeTestUnitRecord("far.unit"), Math::LocalVector3{6.5f, 0.0f, 0.0f});
        battle.AddUnit(1, MakeTestUnitRecord("enemy.unit"), Math::LocalVector3{0.0f, 1.0f, 0.0f});
        EXPECT_EQ(priest->CountAlliesNear(), c.alliesNear);
        EXPECT_EQ(priest->CountEnemiesNear(), 1);
        EXPECT_EQ(priest->GetFaithRegen(), c.regen + 0.25f);
    }
}

// The warband's counts made once for a step give every unit the number a direct count gives: in a crowd with
// different radii and fractional places (some pairs at exactly their reach), after a unit moved within the step,
// and in the next step.
TEST_F(UnitStatsTest, TheAllyCountsOfAStepEqualTheDirectCounts)
{
    UnitBattleFixture battle;
    battle.Build();
    std::vector<CActorUnit*> units;
    // A fixed start value gives the same crowd in each run, so a mismatch can be repeated. The
    // multiplication wraps around, which is well defined for unsigned integers.
    std::uint32_t state = 99u;
    for (int i = 0; i < 40; ++i)
    {
        state = state * 1664525u + 1013904223u;
        auto record = MakeTestUnitRecord("crowd.unit");
        // Radii run from 0.25 to 0.75 in steps of 0.125, so the reach differs from pair to pair.
        record->m_radius = 0.25f + static_cast<float>(state % 5u) * 0.125f;
        // The shift leaves 24 bits, so the cast to int cannot turn negative. x stays under 29.2
        // and y under 9.3, which packs 40 units densely against a reach of 5 plus radii.
        const float x = static_cast<float>(static_cast<int>(state >> 8) % 4000) * 0.0073f;
        const float y = static_cast<float>(static_cast<int>(state >> 20) % 300) * 0.031f;
        units.push_back(battle.AddUnit(0, std::move(record), Math::LocalVector3{x, y, 0.0f}));
    }
    // 0.5 + 5 + 0.5 apart: in range exactly at the reach.
    units[1]->SetPosition(units[0]->GetPosition().Add({6.0f, 0.0f, 0.0f}), true);
    // The records are edited before the first step makes the warband's counts; both sides of the
    // comparison therefore use these radii.
    units[0]->GetRecord()->m_radius = 0.5f;
    units[1]->GetRecord()->m_radius = 0.5f;
    // Compares the warband's number with a direct count for each unit and prints the unit's index
    // on a mismatch.
    const auto expectAllEqual = [&units, &battle]
    {
        for (CActorUnit* unit : units)
            EXPECT_EQ(battle.Warband(0).CountAlliesNearOf(*unit), unit->CountAlliesNear()) << int(unit->GetIndex());
    };
    battle.StepWarbands(1);
    expectAllEqual();
    // Puts unit 7 on top of unit 3 without a new step. The neighbours it left and the ones it
    // joined all change, and the warband's numbers must follow at once.
    units[7]->SetPosition(units[3]->GetPosition(), true);
    expectAllEqual();
    battle.StepWarbands(1);
    expectAllEqual();
    // Keeps the comparison from passing with zeros everywhere: unit 0 has at least unit 1 in
    // reach.
    EXPECT_GE(units[0]->CountAlliesNear(), 1);
}

TEST_F(UnitStatsTest, ModifierZeroAndIndicesPastTheArrayReadZero)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    // Index 0 swallows what is added to it and stays 0.
    unit->AddModifier(0, 5.0f);
    EXPECT_EQ(unit->GetModifier(0), 0.0f);
    // 66 is the last valid index and accumulates, 2 + 0.5; 67 is already past the end, where an
    // addition is dropped and the array does not grow.
    unit->AddModifier(66, 2.0f);
    unit->AddModifier(66, 0.5f);
    EXPECT_EQ(unit->GetModifier(66), 2.5f);
    unit->AddModifier(67, 4.0f);
    EXPECT_EQ(unit->GetModifier(67), 0.0f);
    EXPECT_EQ(unit->GetModifierCount(), CActorUnit::MODIFIER_COUNT);
    EXPECT_EQ(unit->GetEventModifier(66), 2.5f);
    // The event view takes a signed index, so a negative one has to be caught as well and reads 0.
    EXPECT_EQ(unit->GetEventModifier(-1), 0.0f);
}

TEST_F(UnitStatsTest, ResistAndDamageTypeModifiersReadTheirIndices)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    // Each modifier holds its own index, so a result tells which entries were read.
    for (std::uint32_t i = 1; i < CActorUnit::MODIFIER_COUNT; ++i)
        SetModifier(*unit, i, static_cast<float>(i));
    // Types 2 and 6 read 52 + type, giving 54 and 58. The neighbours 1 and 7 are outside the range
    // and give 0.
    EXPECT_EQ(unit->GetResistModifier(2), 54.0f);
    EXPECT_EQ(unit->GetResistModifier(6), 58.0f);
    EXPECT_EQ(unit->GetResistModifier(1), 0.0f);
    EXPECT_EQ(unit->GetResistModifier(7), 0.0f);
    // Two modifiers are summed, so the total of 65 proves that both 32 and 33 were read.
    EXPECT_EQ(unit->GetDamageTypeModifier(2), 32.0f + 33.0f);
    EXPECT_EQ(unit->GetDamageTypeModifier(7), 36.0f + 42.0f);
    EXPECT_EQ(unit->GetDamageTypeModifier(0), 0.0f);
    EXPECT_EQ(unit->GetDamageTypeModifier(10), 0.0f);
}

// Armour type 2 against Fire reads table entry 1 + 3 x 3 = 10, which holds 0.8 here; every other entry 0.5.
TEST_F(UnitStatsTest, ArmorModifierFollowsTableEquipmentResistanceAndPenetration)
{
    // The result starts from the table entry, or from a neutral 1.0. Resistances of the armour,
    // weapon and unit are subtracted, the attacker's penetration is added, and a negative total
    // becomes 0.
    struct Case
    {
        const char* name;
        bool hasArmor;
        std::int32_t armorType;
        std::uint32_t tableEntries;
        std::int32_t damageType;
        float resistSpecific;  // modifier 14 (Fire) or 11 (Edge) on the unit
        float expected;
    };
    // Fire: armour 0.1, primary weapon 0.05, general magic resistance (13) 0.05, attacker penetration 0.2 + 0.1.
    const Case cases[] = {
        {"TableEntry", true, 2, 27, 4, 0.1f, 0.8f - 0.1f - 0.05f - 0.1f - 0.05f + 0.2f + 0.1f},
        {"NoArmorIsNeutral", false, 0, 27, 4, 0.1f, 1.0f - 0.05f - 0.1f - 0.05f + 0.2f + 0.1f},
        {"ArmorTypeOutOfRangeIsNeutral", true, 4, 27, 4, 0.1f, 1.0f - 0.1f - 0.05f - 0.1f - 0.05f + 0.2f + 0.1f},
        {"ShortTableIsNeutral", true, 2, 10, 4, 0.1f, 1.0f - 0.1f - 0.05f - 0.1f - 0.05f + 0.2f + 0.1f},
        {"NegativeGivesZero", true, 2, 27, 4, 3.0f, 0.0f},
        {"OtherTypeUsesOtherFields", true, 1, 27, 1, 0.25f, 0.5f - 0.25f},  // Edge: no Edge values on armour
        {"TypeOutsideNineSkipsEverything", true, 2, 27, 0, 3.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UnitBattleFixture battle;
        GameDesignData& design = battle.Design();
        // Entry 10 needs at least 11 entries. With 10 the table ends at index 9, the lookup is out
        // of range and the neutral 1.0 is used.
        for (std::uint32_t i = 0; i < c.tableEntries; ++i)
            design.m_armorDamageModifier.AppendNew()->m_damageModifier = i == 10 ? 0.8f : 0.5f;
        battle.Build();
        DataSheet_Armor armor;
        armor.m_armorType = c.armorType;
        armor.m_fireArmorModifier = 0.1f;
        DataSheet_Weapon weapon;
        weapon.m_fireArmorModifier = 0.05f;
        auto record = MakeTestUnitRecord("armoured.unit");
        record->m_armor = c.hasArmor ? &armor : nullptr;
        record->m_firstSlotType = CActorWeaponSlot::HAND_TO_HAND;
        record->m_firstSlotPrimary = &weapon;
        CActorUnit* unit = battle.AddUnit(0, std::move(record), Math::LocalVector3{});
        CActorUnit* attacker = battle.AddUnit(1, MakeTestUnitRecord("attacker.unit"), Math::LocalVector3{2, 0, 0});
        ASSERT_NE(unit, nullptr);
        ASSERT_NE(attacker, nullptr);
        // The weapon's 0.05 is read through the current slot; without one, the sums above would be
        // off by that amount.
        ASSERT_NE(unit->GetCurrentWeaponSlot(), nullptr);
        // For damage type 0 this still sets modifier 14 to 3.0, which would push the result to 0
        // if it were read.
        SetModifier(*unit, c.damageType == 1 ? 11 : 14, c.resistSpecific);
        // Set in every case, so the Edge case also shows that the general magic resistance is left
        // out there: 0.5 - 0.25 = 0.25.
        SetModifier(*unit, 13, 0.05f);
        SetModifier(*attacker, 26, 0.2f);
        SetModifier(*attacker, 25, 0.1f);
        // In the first case 0.3 of resistance and 0.3 of penetration cancel out, leaving 0.8. In
        // the negative case 0.8 - 3.2 + 0.3 is -2.1 and gives 0. Edge passes no attacker, so
        // penetration drops out.
        EXPECT_FLOAT_EQ(unit->GetArmorModifier(c.damageType, c.damageType == 1 ? nullptr : attacker), c.expected);
    }
}

TEST(UnitStatsScenarioTest, ArmorModifierAddsTheDifficultyTermOfTheUnitsSide)
{
    struct Case
    {
        std::int32_t difficulty;
        float player;
        float ai;
    };
    // 0, 1 and 2 choose the easy, normal and hard values. 3 matches none of them and adds nothing.
    const Case cases[] = {{0, 0.1f, 0.4f}, {1, 0.2f, 0.5f}, {2, 0.3f, 0.6f}, {3, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.difficulty);
        FakeScenarioNode scenario;
        UnitBattleFixture battle(&scenario);
        battle.Design().m_playerArmorMod.m_easyModifier = 0.1f;
        battle.Design().m_playerArmorMod.m_normalModifier = 0.2f;
        battle.Design().m_playerArmorMod.m_hardModifier = 0.3f;
        battle.Design().m_iaArmorMod.m_easyModifier = 0.4f;
        battle.Design().m_iaArmorMod.m_normalModifier = 0.5f;
        battle.Design().m_iaArmorMod.m_hardModifier = 0.6f;
        battle.Build(c.difficulty);
        battle.Battle().SetDifficulty(c.difficulty);
        CActorUnit* player = battle.AddUnit(0, MakeTestUnitRecord("player.unit"), Math::LocalVector3{});
        CActorUnit* ai = battle.AddUnit(1, MakeTestUnitRecord("ai.unit"), Math::LocalVector3{10, 0, 0});
        ASSERT_NE(player, nullptr);
        ASSERT_NE(ai, nullptr);
        // With a neutral table value and no attacker only the side's term is left: at difficulty 1
        // the player's unit has 1.2 and the other side's has 1.5.
        EXPECT_FLOAT_EQ(player->GetArmorModifier(2, nullptr), 1.0f + c.player);
        EXPECT_FLOAT_EQ(ai->GetArmorModifier(2, nullptr), 1.0f + c.ai);
    }
}

TEST_F(UnitStatsTest, RecomputeMaxValuesMovesCurrentValuesWithTheirMaxima)
{
    struct Case
    {
        const char* name;
        std::int32_t level;
        float lifeBefore;
        float lifeAfter;
        float maxLifeAfter;
    };
    // Per level: life 10, mana 2, faith 4; stamina is left alone.
    const Case cases[] = {
        {"LevelGainRaises", 3, 100.0f, 120.0f, 170.0f},
        {"LevelLossLowers", 1, 170.0f, 150.0f, 150.0f},
        {"LoweredMaximumNeverKills", -20, 150.0f, 1.0f, -60.0f},
        {"LoweredMaximumKeepsLifeBelowOne", -40, 0.5f, 0.5f, -260.0f},
    };
    // One unit passes through the rows in order, so each row starts from the level of the row
    // before: 1, 3, 1, -20, -40. Reordering the rows would change the expected values.
    CActorUnit* unit = AddUnit(0, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Taken before the level changes, because mana and faith are checked by how far they move
        // and not by a fixed result.
        const float manaBefore = unit->GetMana();
        const float faithBefore = unit->GetFaith();
        const float maxManaBefore = unit->GetMaxMana();
        const float maxFaithBefore = unit->GetMaxFaith();
        const float staminaBefore = unit->GetStamina();
        const float maxStaminaBefore = unit->GetMaxStamina();
        // Life must be set before the recompute, which shifts it by the change of the maximum: 100
        // + 20 = 120 at level 3. Going down 21 levels takes 210 from 150, and the floor of 1
        // catches it.
        unit->SetLife(c.lifeBefore);
        unit->GetRecord()->m_level = c.level;
        unit->RecomputeMaxValues();
        EXPECT_EQ(unit->GetMaxLife(), c.maxLifeAfter);
        EXPECT_EQ(unit->GetLife(), c.lifeAfter);
        EXPECT_EQ(unit->GetMaxMana(), 20.0f + 2.0f * static_cast<float>(c.level - 1));
        // Mana moves by exactly the change of its maximum and has no floor: at level -20 both
        // stand at -22.
        EXPECT_EQ(unit->GetMana() - manaBefore, unit->GetMaxMana() - maxManaBefore);
        EXPECT_EQ(unit->GetMaxFaith(), 40.0f + 4.0f * static_cast<float>(c.level - 1));
        EXPECT_EQ(unit->GetFaith() - faithBefore, unit->GetMaxFaith() - maxFaithBefore);
        EXPECT_EQ(unit->GetStamina(), staminaBefore);
        EXPECT_EQ(unit->GetMaxStamina(), maxStaminaBefore);
    }
}

TEST_F(UnitStatsTest, RegenerationFillsEnergyAndLifeOnlyOnceSettled)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    // 50 ms, so a rate of 2 per second gives 0.1 per call.
    const Common::Dt step(50);
    unit->SpendStamina(unit->GetStamina());
    unit->SetLife(100.0f);

    // While the exploration is unsettled, energy comes back but life does not.
    m_battle.Battle().SetExplorationSettled(false);
    unit->Regenerate(step);
    EXPECT_FLOAT_EQ(unit->GetStamina(), 2.0f * 0.05f);
    EXPECT_EQ(unit->GetLife(), 100.0f);

    m_battle.Battle().SetExplorationSettled(true);
    // The second call brings stamina to 0.2 and gives the first life, 0.075.
    unit->Regenerate(step);
    EXPECT_FLOAT_EQ(unit->GetStamina(), 2.0f * 0.05f * 2.0f);
    // RegenHp 1 percent of 150 per second.
    EXPECT_FLOAT_EQ(unit->GetLife(), 100.0f + 1.5f * 0.05f);

    // Each value stops at its maximum, and a life above the maximum comes down to it.
    unit->SpendStamina(unit->GetStamina());
    // Leaves 0.01 to the maximum where the step would give 0.1, so the surplus must be cut off.
    unit->RestoreStamina(unit->GetMaxStamina() - 0.01f);
    // SetLife accepts a value above the maximum, here 190; the next regeneration is what brings it
    // down.
    unit->SetLife(TEST_MAX_LIFE + 40.0f);
    unit->Regenerate(step);
    EXPECT_EQ(unit->GetStamina(), unit->GetMaxStamina());
    EXPECT_EQ(unit->GetLife(), TEST_MAX_LIFE);
}

TEST_F(UnitStatsTest, SpeedsAddTheirModifiers)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    SetModifier(*unit, 5, 2.0f);  // Vivacity 12
    SetModifier(*unit, CActorUnit::MODIFIER_WALK_SPEED, 0.5f);
    // The two points of Vivacity bring 0.05 each: 3.0 + 0.1 + 0.5 = 3.6.
    EXPECT_FLOAT_EQ(unit->GetMoveSpeed(), 3.0f + 2.0f * 0.05f + 0.5f);
    SetModifier(*unit, CActorUnit::MODIFIER_ATTACK_SPEED, -0.25f);
    // Without a weapon the modifier is all there is, and the sum may be negative.
    EXPECT_EQ(unit->GetAttackSpeed(), -0.25f);  // no weapon
}

// A level where nothing sees anything.
class BlindLevel final : public FlatGroundLevel
{
public:
    // Both queries answer no, so neither the test against a unit nor the one against a point can
    // find a clear view.
    bool HasLineOfSight(const ILevelUnit&, const ILevelUnit&) const override { return false; }
    bool HasLineOfSightToPoint(const Math::LocalVector3&, const ILevelUnit&) const override { return false; }
};

TEST_F(UnitStatsTest, RangeTestsMeasureBetweenEdgesAndNeedALineOfSight)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    CActorUnit* other = AddUnit(1, 3.0f);
    // Centres 3 apart, radii 0.5 each: in reach at exactly 1 + 1.
    EXPECT_TRUE(CActorUnit::IsInRange(*unit, other, 1.5f, 0.5f));
    // 1.0 + 0.5 plus both radii reaches 2.5, short of the 3 between the centres.
    EXPECT_FALSE(CActorUnit::IsInRange(*unit, other, 1.0f, 0.5f));
    // Without a target the answer is no, however long the range.
    EXPECT_FALSE(CActorUnit::IsInRange(*unit, nullptr, 100.0f, 0.0f));
    EXPECT_EQ(CActorUnit::GetEdgeDistance(*unit, *other), 2.0f);
    const Math::LocalVector3 point{0.0f, 4.0f, 0.0f};
    // A point has no radius, so just the unit's 0.5 is added: 3 + 0.5 + 0.5 reaches exactly 4, and
    // with 0.4 the reach ends at 3.9.
    EXPECT_TRUE(CActorUnit::IsPointInRange(*unit, point, 3.0f, 0.5f));
    EXPECT_FALSE(CActorUnit::IsPointInRange(*unit, point, 3.0f, 0.4f));
    EXPECT_EQ(CActorUnit::GetPointEdgeDistance(point, *unit), 3.5f);

    BlindLevel blind;
    m_battle.Battle().SetLevel(&blind);
    EXPECT_FALSE(CActorUnit::IsInRange(*unit, other, 1.5f, 0.5f));
    EXPECT_FALSE(CActorUnit::IsPointInRange(*unit, point, 3.0f, 0.5f));
    // blind is local to this test and dies before the battle does, so the battle must not keep
    // pointing at it.
    m_battle.Battle().SetLevel(&m_battle.Level());
}

TEST_F(UnitStatsTest, EventViewGivesEmptyTextsAndRecordSkillCosts)
{
    CActorUnit* unit = AddUnit(0, 0.0f);
    // Missing texts come back as an empty string and not as null, so callers can print them
    // directly.
    EXPECT_STREQ(unit->GetEventName(), "");
    EXPECT_STREQ(unit->GetEventLabel(), "");
    unit->GetRecord()->m_name.text = "Hrolf";
    EXPECT_STREQ(unit->GetEventName(), "Hrolf");
    EXPECT_EQ(unit->GetEventLevel(), 1);

    DataSheet_Skill skill;
    skill.m_level = 3;
    skill.m_lifeCost = 10;
    skill.m_lifeCostMulti = 2.5f;
    skill.m_manaCost = 4;
    skill.m_manaCostMulti = -3.0f;  // never below 0
    skill.m_staminaCost = 7;
    skill.m_faithCost = 1;
    skill.m_faithCostMulti = 0.5f;
    // Base cost plus multiplier times the levels above 1: 10 + 2 x 2.5 = 15. Mana would be 4 - 6 =
    // -2 and is raised to 0; faith is 1 + 2 x 0.5 = 2.
    EXPECT_EQ(unit->GetEventSkillCost(skill, IEventUnit::Cost::Life), 15.0f);
    EXPECT_EQ(unit->GetEventSkillCost(skill, IEventUnit::Cost::Mana), 0.0f);
    EXPECT_EQ(unit->GetEventSkillCost(skill, IEventUnit::Cost::Stamina), 7.0f);
    EXPECT_EQ(unit->GetEventSkillCost(skill, IEventUnit::Cost::Faith), 2.0f);
}
}
