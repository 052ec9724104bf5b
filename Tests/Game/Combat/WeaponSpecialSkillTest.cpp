#include "Combat/CActorWeaponSlot.h"
#include "Combat/SkillLaunch.h"

#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/Sfmt.h"
#include "Database/DataSheet_Weapon.h"
#include "Events/CombatRollEvents.h"
#include "Events/SkillEffectEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/SkillFixtures.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t SEED = 4242;
constexpr std::int32_t MOD_LAUNCHED = 10;
constexpr std::int32_t MOD_HIT = 11;
constexpr std::int32_t MOD_ADDED = 12;

std::unique_ptr<DataSheet_Unit> Armed(const char* name, DataSheet_Weapon* sword)
{
    std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
    record->m_name.text = name;
    record->m_firstSlotPrimary = sword;
    record->m_firstSlotType = CActorWeaponSlot::HAND_TO_HAND;
    return record;
}

// A sword whose special always triggers and launches one skill on the attacker's target: its launcher list (with
// a resist test) at the swing, its target and enemy lists (each with a resist test) at the hit.
class WeaponSpecialSkillTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The rolls must not depend on what an earlier test of the process drew.
        SfmtSeed(SEED);
        FillTestSword(sword, 12, 0.0f);
        sword.m_launchProbaPercent = 100;
        sword.m_cooldown = 2.0f;
        special = records.Skill("Skill_Special");
        special->m_usage = 2;
        special->m_canResistLauncher = true;
        special->m_canResistTarget = true;
        special->m_canResistEnemy = true;
        SkillRecords::Link(special->m_effectsLauncher, records.Modifier("Eff_Launched", MOD_LAUNCHED));
        SkillRecords::Link(special->m_effectsTarget, records.Modifier("Eff_Hit", MOD_HIT));
        sword.m_skills.InsertAt(0, special);
        fixture.Design().m_hitChanceConst = 500.0f;  // 95: the seed's first roll hits
        fixture.Design().m_magicResistConst = 50.0f;
        fixture.Build();
        fixture.Battle().ChangeState(new CStateBattleFight);
        attacker = fixture.AddUnit(0, Armed("Unit_Attacker", &sword), {0.0f, 0.0f, 0.0f});
        defender = fixture.AddUnit(1, Armed("Unit_Defender", &sword), {1.5f, 0.0f, 0.0f});
        attacker->SetTarget(defender);
    }

    SkillRecords records;
    DataSheet_Weapon sword;
    DataSheet_Skill* special = nullptr;
    UnitBattleFixture fixture;
    CActorUnit* attacker = nullptr;
    CActorUnit* defender = nullptr;
};

std::string ResistLine(const char* launcher, const char* target, std::int32_t targetWarband, float roll)
{
    // 2 x 10 - 2 x 10 + 0 + 50: a chance of 50 against the roll.
    char line[512];
    std::snprintf(line, sizeof(line),
                  "ResistTest: Resist Test for %s 0 (on %s %d) -> Resist Test Formula -> 2*Wisdom (10.000) + Skill X "
                  "(0.000) = 50.000 . Roll result %.3f --> %s",
                  launcher, target, targetWarband, roll, 50.0f >= roll ? "RESIST" : "FAILED");
    return line;
}

TEST_F(WeaponSpecialSkillTest, ASpecialLaunchesAtTheSwingAndHitsWithTheBlowDrawingInOrder)
{
    SfmtSeed(SEED);
    std::vector<float> rolls;
    for (int i = 0; i < 6; ++i)
        rolls.push_back(static_cast<float>(SfmtNext32() % 100 + 1));
    SfmtSeed(SEED);
    ASSERT_LE(rolls[0], 95.0f);  // the swing hits

    EventTextJournal journal;
    journal.Listen<CEventHitChance>();
    journal.Listen<CEventUseSkill>();
    journal.Listen<CEventResistTest>();
    journal.Listen<CEventDamage>();
    ASSERT_TRUE(attacker->GetCurrentWeaponSlot()->Attack(defender, -1.0f));
    // Draws: hit, critic, the special's trigger, then the launch half's launcher list; the hit half's target list
    // and the defender's enemy list follow with the blow, before its damage event.
    EXPECT_EQ(SfmtGetDrawCount(), 6u);
    ASSERT_EQ(journal.lines.size(), 6u);
    EXPECT_EQ(journal.lines[0], "Use Skill: (Unit Unit_Attacker launches skill Skill_Special : 0.000 life used, "
                                "0.000 mana used, 0.000 stamina used, 0.000 faith used)");
    EXPECT_EQ(journal.lines[1], ResistLine("Unit_Attacker", "Unit_Attacker", 0, rolls[3]));
    EXPECT_EQ(journal.lines[2].rfind(std::string(CEventHitChance::TYPE_NAME) + ": ", 0), 0u);
    EXPECT_EQ(journal.lines[3], ResistLine("Unit_Attacker", "Unit_Defender", 1, rolls[4]));
    EXPECT_EQ(journal.lines[4], ResistLine("Unit_Attacker", "Unit_Defender", 1, rolls[5]));
    EXPECT_EQ(journal.lines[5].rfind(std::string(CEventDamage::TYPE_NAME) + ": ", 0), 0u);

    attacker->GetEffectManager()->FlushPendingChanges();
    defender->GetEffectManager()->FlushPendingChanges();
    EXPECT_GT(attacker->GetModifier(MOD_LAUNCHED), 0.0f);
    EXPECT_GT(defender->GetModifier(MOD_HIT), 0.0f);
    EXPECT_EQ(attacker->GetCurrentWeaponSlot()->GetPrimarySpecialTimer(), 2000.0f);

    // The timer runs: the next swing launches nothing and draws only its hit and critic.
    journal.lines.clear();
    attacker->GetCurrentWeaponSlot()->Attack(defender, -1.0f);
    EXPECT_EQ(SfmtGetDrawCount(), 8u);
    EXPECT_TRUE(journal.Starting("Use Skill").empty());
}

TEST_F(WeaponSpecialSkillTest, AddedSkillsActOnEveryHitByTheirUsage)
{
    sword.m_skills.Clear();
    DataSheet_Skill* added = records.Skill("Skill_Added");
    added->m_usage = 4;  // on the attacker itself
    SkillRecords::Link(added->m_effectsTarget, records.Modifier("Eff_Added", MOD_ADDED));
    CActorWeaponSlot& slot = *attacker->GetCurrentWeaponSlot();
    ASSERT_TRUE(slot.AddAddedSkill({nullptr, added, 1, SkillCast::NO_SIDE}));
    EventTextJournal journal;
    journal.Listen<CEventUseSkill>();
    slot.Attack(defender, -1.0f);
    slot.Attack(defender, -1.0f);
    EXPECT_EQ(journal.lines.size(), 2u);  // one launch half per hit
    attacker->GetEffectManager()->FlushPendingChanges();
    EXPECT_GT(attacker->GetModifier(MOD_ADDED), 0.0f);
    EXPECT_EQ(defender->GetModifier(MOD_ADDED), 0.0f);
}
}
