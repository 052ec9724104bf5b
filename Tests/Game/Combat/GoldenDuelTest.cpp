// A duel worked out by hand: two hand-to-hand units with one sword each (no skills, "LaunchProbaPercent" 0, no
// armour, no passives) fight on flat ground under the demo game design record from a fixed seed. Every draw of
// the shared generator is accounted for, in order, from its raw outputs and the rules' formulas; the test checks
// the real weapon slots' and units' events against those numbers, and the first blow's log lines letter for letter.
#include "BattleRunner/BattleRunner.h"

#include "Battle/BattleInit.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/CEventLog.h"
#include "Events/CEventPool.h"
#include "Events/CombatRollEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/FlatGroundLevel.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <type_traits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t SEED = 20261215u;

// The generator's first 32 outputs after SfmtSeed(SEED), the draws of the duel below in order.
constexpr std::array<std::uint32_t, 32> OUTPUTS = {
    0xD7FE0B58, 0xC143BE5F, 0xD0600227, 0x715B23EF, 0x48F79AD4, 0xDBD3A4F9, 0x412F888A, 0x971E8A19,
    0x3FA33118, 0x215629E6, 0xFAAC012F, 0xAFF27004, 0xB51799E8, 0x5F1105C7, 0x3140DEC2, 0x1B3A0E54,
    0x00A0390A, 0x88DE3F18, 0xE22FB801, 0x6F2FFAFB, 0x3BAB99EC, 0x9216FFA6, 0xEA6E8050, 0x4AC52F3C,
    0x295038F8, 0x0FF5D319, 0x7FEF313D, 0xC0015012, 0x2B50A5E8, 0x8E81E164, 0x641E2FD7, 0x957AC389,
};

// One swing as worked out by hand; damage and lifeAfter only for a swing that hits.
struct Swing
{
    const char* attacker;
    float chance;
    float roll;
    bool hit;
    float criticChance;
    float criticRoll;
    bool critic;
    float damage;
    float defenderLifeBefore;
    std::uint64_t drawsAtHitEvent;  // draws made when the swing's hit-chance event goes out
};

// The duel's constants (demo "main.gd"): HitChanceConst 75, PhysicCriticConst 5, CriticMulti 1.5, AgonyConst 20,
// both height tables' first rows (hit 0, damage 1) as the ground is flat; no armour: armour coefficient 1.
// Ardan (warband 0): Agility 12, Force 13, sword of damage 12, accuracy 5, one swing a second. Brisk (warband 1):
// Vivacity 11, Agility 10, Force 10, Bravery 10, sword of damage 9, accuracy -10, one swing every 1.5 s. Every
// other characteristic 10; Ardan starts at 30 life, Brisk at 80.
//
// Hit chance = Agility(attacker) + Accuracy - Vivacity(defender) + mod 45 (0) + height (0) - dodge (0) + 75:
//   Ardan on Brisk: 12 + 5 - 11 + 75 = 81; Brisk on Ardan: 10 - 10 - 10 + 75 = 65.
// Roll = 1 + output % 100; critic chance = Agility + (chance - roll) x 0.25 + mod 46 (0) + 5; critic roll = 1 +
// output % 100, made on a miss too; then one draw for the special test (the timer is 0; 0 >= r % 100 + 1 never).
// Damage = (12 x 1 + (13 - 10) x 2 + 0) x critic x 1 = 18 (27 on a critic) for Ardan, (9 x 1 + (10 - 10) x 2) x
// critic = 9 (13.5) for Brisk; a blow that leaves life keeps max(1, life - damage).
//
// Draws, in order. Both fights start in the same step, and each unit's attack sequence makes its step record
// and its three ring records at once: four picks each (the skin times three right-hand attacks, so each pick
// draws), Ardan's first (warband 0 steps first): outputs 0-3 and 4-7. Counting fight steps from the one that
// starts both fights as 1, Ardan swings at 20, 40, 60, 80 and Brisk at 30, 60 (after Ardan in the same step). A
// sequence picks again each time its period runs out, the step after each of its unit's swings: Ardan's at 21,
// 41, 61, Brisk's at 31, 61 (Ardan's first).
const Swing SWINGS[] = {
    // Fight step 20, outputs 8-10: roll 1 + 0x3FA33118 % 100 = 1 + 44 = 45 <= 81 hit; critic chance 12 + (81 - 45)
    // x 0.25 + 5 = 26, critic roll 1 + 0x215629E6 % 100 = 51 > 26: none; 18 damage, Brisk 80 -> 62.
    {"Ardan", 81.0f, 45.0f, true, 26.0f, 51.0f, false, 18.0f, 80.0f, 11},
    // Step 21: Ardan's pick, output 11. Step 30, outputs 12-14: roll 1 + 24 = 25 <= 65 hit; critic chance 10 +
    // (65 - 25) x 0.25 + 5 = 25, critic roll 1 + 11 = 12 <= 25: critic; 9 x 1.5 = 13.5, Ardan 30 -> 16.5.
    {"Brisk", 65.0f, 25.0f, true, 25.0f, 12.0f, true, 13.5f, 30.0f, 15},
    // Step 31: Brisk's pick, output 15. Step 40, outputs 16-18: roll 1 + 62 = 63 <= 81 hit; critic chance 12 +
    // (81 - 63) x 0.25 + 5 = 21.5, critic roll 1 + 20 = 21 <= 21.5: critic; 27 damage, Brisk 62 -> 35.
    {"Ardan", 81.0f, 63.0f, true, 21.5f, 21.0f, true, 27.0f, 62.0f, 19},
    // Step 41: Ardan's pick, output 19. Step 60, Ardan first, outputs 20-22: roll 1 + 4 = 5 hit; critic chance 12
    // + (81 - 5) x 0.25 + 5 = 36, critic roll 1 + 74 = 75: none; 18 damage, Brisk 35 -> 17.
    {"Ardan", 81.0f, 5.0f, true, 36.0f, 75.0f, false, 18.0f, 35.0f, 23},
    // Step 60, Brisk, outputs 23-25: roll 1 + 68 = 69 > 65: miss; critic chance 10 + (65 - 69) x 0.25 + 5 = 14,
    // critic roll 1 + 20 = 21: none. No damage: Ardan stays at 16.5.
    {"Brisk", 65.0f, 69.0f, false, 14.0f, 21.0f, false, 0.0f, 16.5f, 26},
    // Step 61: the two picks, outputs 26 and 27. Step 80, outputs 28-30: roll 1 + 40 = 41 hit; critic chance 12 +
    // (81 - 41) x 0.25 + 5 = 27, critic roll 1 + 16 = 17 <= 27: critic; 27 damage on 17 life is fatal: the agony
    // test below draws output 31.
    {"Ardan", 81.0f, 41.0f, true, 27.0f, 17.0f, true, 27.0f, 17.0f, 31},
};
// The fatal blow's agony test: e = 17 - 27 + 1 = -9; chance = 2 x Bravery 10 - Force(Ardan) 13 + e / 10 + mod 60 (0)
// - mod 62 (0) + 20 = 26.1; roll = 0x957AC389 x 2^-32 x 100 = 58.39045; 26.1 <= 58.39: Brisk falls. Outside a
// scenario no unit may lie in agony (only warband 0's may, in a scenario), so Brisk dies: life 0.
constexpr float AGONY_CHANCE = 26.1f;
constexpr float AGONY_OVERFLOW = 9.0f;  // logged as -e

// What the duel's listeners saw of each event, with the generator's draw count as it went out.
struct SeenHit
{
    const IEventUnit* unit;
    float chance, roll, criticChance, criticRoll;
    bool hit, critic;
    std::uint64_t draws;
    std::string line;
};
struct SeenDamage
{
    const IEventUnit* unit;
    float result, criticCoef, targetLife;
    std::string line;
};
struct SeenAgony
{
    const IEventUnit* unit;
    float chance, roll, agonyDamages;
    bool fell;
    std::uint64_t draws;
};
struct Seen
{
    std::vector<SeenHit> hits;
    std::vector<SeenDamage> damages;
    std::vector<SeenAgony> agonyTests;  // only those that rolled
};

std::string LineOf(const CEventInfo& event)
{
    char buffer[CEventLog::LINE_SIZE];
    event.Describe(buffer, static_cast<std::int32_t>(sizeof(buffer)));
    return buffer;
}

template <typename T>
class Recorder final : public EventLogCallback<T>
{
public:
    explicit Recorder(Seen& seen) : m_seen(seen) {}
    void OnEvent(T& event) override
    {
        if constexpr (std::is_same_v<T, CEventHitChance>)
            m_seen.hits.push_back({event.m_unit, event.m_hitChance, event.m_hitRoll, event.m_criticChance,
                                   event.m_criticRoll, event.m_hit, event.m_critic, SfmtGetDrawCount(), LineOf(event)});
        else if constexpr (std::is_same_v<T, CEventDamage>)
            m_seen.damages.push_back(
                {event.m_unit, event.m_result, event.m_criticCoef, event.m_targetLife, LineOf(event)});
        else if (event.m_roll != 0.0f)  // a blow that left life makes no roll
            m_seen.agonyTests.push_back({event.m_unit, event.m_chance, event.m_roll, event.m_agonyDamages,
                                         event.m_fellIntoAgony, SfmtGetDrawCount()});
    }

private:
    Seen& m_seen;
};

// Listens for as long as it lives.
template <typename T>
class Listening
{
public:
    explicit Listening(Seen& seen) : m_recorder(new Recorder<T>(seen)) { CEventPool<T>::AddListener(m_recorder); }
    ~Listening() { CEventPool<T>::RemoveListener(m_recorder); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    Recorder<T>* m_recorder;
};

HeapText MakeText(const char* text)
{
    HeapText copy(new char[std::strlen(text) + 1]);
    std::strcpy(copy.get(), text);
    return copy;
}

class GoldenDuel : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_data.Load(TestSupport::BuiltDataRoot() + "Data", error)) << error;
        const GameDesignData& design = *m_data.GetDesign();
        // The demo record's values the hand-worked numbers use.
        ASSERT_EQ(design.m_hitChanceConst, 75.0f);
        ASSERT_EQ(design.m_physicCriticConst, 5.0f);
        ASSERT_EQ(design.m_criticMulti, 1.5f);
        ASSERT_EQ(design.m_agonyConst, 20.0f);
        ASSERT_GT(design.m_arrayHeightBonusHit.Num(), 0u);
        ASSERT_EQ(design.m_arrayHeightBonusHit.At(0).m_bonus, 0.0f);
        ASSERT_EQ(design.m_arrayHeightBonusDamage.At(0).m_bonus, 1.0f);

        m_battle = std::make_unique<CActorBattle>(&design);
        m_battle->SetLevel(&m_level);
        m_battle->SetAssetRoot(m_data.GetRoot());  // the skin's attack timings
        BattleInit init;
        init.warbandCount = 2;
        for (std::int32_t i = 0; i < 2; ++i)
        {
            init.warbands[static_cast<std::size_t>(i)].index = i;
            init.warbands[static_cast<std::size_t>(i)].controllerType = static_cast<std::int32_t>(ControllerType::AI);
        }
        ASSERT_TRUE(m_battle->Init(init));

        FillTestSword(m_swords[0], 12, 1.0f);
        m_swords[0].m_accuracy = 5.0f;
        FillTestSword(m_swords[1], 9, 1.5f);
        m_swords[1].m_accuracy = -10.0f;
        m_ardan = AddDuellist(0, "Ardan", {0.0f, 0.0f, 0.0f});
        m_brisk = AddDuellist(1, "Brisk", {1.2f, 0.0f, 0.0f});
        ASSERT_NE(m_ardan, nullptr);
        ASSERT_NE(m_brisk, nullptr);
        auto& ardan = *m_ardan->GetRecord();
        ardan.m_characAgility = 12;
        ardan.m_characForce = 13;
        auto& brisk = *m_brisk->GetRecord();
        brisk.m_characVivacity = 11;
        ASSERT_TRUE(m_battle->ChangeState(new CStateBattleFight));
    }
    void TearDown() override
    {
        m_battle.reset();  // the units go before their records
    }

    CActorUnit* AddDuellist(std::int32_t warband, const char* name, const Math::LocalVector3& position)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        record->m_name.text = name;
        record->m_model = MakeText("unit_veskar_warden");  // a sword skin with three right-hand attacks
        record->m_firstSlotType = 1;
        record->m_firstSlotPrimary = &m_swords[warband];
        CActorWarband& owner = *m_battle->GetWarband(warband);
        CActorUnit* unit = owner.SpawnUnitAt(record.get(), position);
        m_records.push_back(std::move(record));
        if (unit != nullptr)
            owner.AddUnit(unit, position, true, false, Math::Quaternion{});
        return unit;
    }

    BattleRunnerData m_data;
    FlatGroundLevel m_level;
    std::array<DataSheet_Weapon, 2> m_swords{};
    std::vector<std::unique_ptr<DataSheet_Unit>> m_records;
    std::unique_ptr<CActorBattle> m_battle;
    CActorUnit* m_ardan = nullptr;
    CActorUnit* m_brisk = nullptr;
};

TEST_F(GoldenDuel, TheFirstExchangesFollowTheHandWorkedDrawsChancesDamageAndLife)
{
    SfmtSeed(SEED);
    for (std::size_t i = 0; i < OUTPUTS.size(); ++i)
        ASSERT_EQ(SfmtNext32(), OUTPUTS[i]) << "output " << i;
    SfmtSeed(SEED);

    Seen seen;
    testing::internal::CaptureStderr();
    {
        Listening<CEventHitChance> hits(seen);
        Listening<CEventDamage> damages(seen);
        Listening<CEventAgonyTest> agony(seen);
        m_ardan->OrderAttack(m_brisk);
        m_brisk->OrderAttack(m_ardan);
        // A battle starts settled, so its first step still regenerates life; from then on the fight keeps it
        // unsettled. The lives are set after that step.
        m_battle->Step(Common::Dt(50));
        m_ardan->SetLife(30.0f);
        m_brisk->SetLife(80.0f);
        for (int step = 2; step <= 100; ++step)  // the duel ends before: no swing follows the fatal one
            m_battle->Step(Common::Dt(50));
    }
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(seen.hits.size(), std::size(SWINGS));
    std::size_t damageIndex = 0;
    for (std::size_t i = 0; i < std::size(SWINGS); ++i)
    {
        const Swing& swing = SWINGS[i];
        SCOPED_TRACE(testing::Message() << "swing " << i + 1 << " by " << swing.attacker);
        const SeenHit& hit = seen.hits[i];
        const CActorUnit* attacker = std::string(swing.attacker) == "Ardan" ? m_ardan : m_brisk;
        EXPECT_EQ(hit.unit, static_cast<const IEventUnit*>(attacker));
        EXPECT_FLOAT_EQ(hit.chance, swing.chance);
        EXPECT_FLOAT_EQ(hit.roll, swing.roll);
        EXPECT_EQ(hit.hit, swing.hit);
        EXPECT_FLOAT_EQ(hit.criticChance, swing.criticChance);
        EXPECT_FLOAT_EQ(hit.criticRoll, swing.criticRoll);
        EXPECT_EQ(hit.critic, swing.critic);
        EXPECT_EQ(hit.draws, swing.drawsAtHitEvent);
        if (!swing.hit)
            continue;
        ASSERT_LT(damageIndex, seen.damages.size());
        const SeenDamage& damage = seen.damages[damageIndex++];
        EXPECT_EQ(damage.unit, static_cast<const IEventUnit*>(attacker));
        EXPECT_FLOAT_EQ(damage.result, swing.damage);
        EXPECT_FLOAT_EQ(damage.criticCoef, swing.critic ? 1.5f : 1.0f);
        EXPECT_FLOAT_EQ(damage.targetLife, swing.defenderLifeBefore);
    }
    EXPECT_EQ(damageIndex, seen.damages.size());

    // The fatal blow: its agony test draws once, after the swing's three draws, and Brisk falls.
    ASSERT_EQ(seen.agonyTests.size(), 1u);
    const SeenAgony& agony = seen.agonyTests[0];
    EXPECT_EQ(agony.unit, static_cast<const IEventUnit*>(m_brisk));
    EXPECT_FLOAT_EQ(agony.chance, AGONY_CHANCE);
    EXPECT_FLOAT_EQ(agony.roll, static_cast<float>(static_cast<double>(OUTPUTS[31]) / 4294967296.0) * 100.0f);
    EXPECT_FLOAT_EQ(agony.agonyDamages, AGONY_OVERFLOW);
    EXPECT_TRUE(agony.fell);
    EXPECT_EQ(agony.draws, 32u);
    EXPECT_FLOAT_EQ(m_brisk->GetLife(), 0.0f);
    EXPECT_TRUE(m_brisk->IsDead());
    EXPECT_FLOAT_EQ(m_ardan->GetLife(), 16.5f);

    // The first blow's lines, written from the numbers above (Ardan at 30 life as it strikes).
    EXPECT_EQ(seen.hits[0].line,
              "(Ardan 0 -> Brisk 1) Hit chance : Weapon acc : 5.000 + Attacker Agi : 12.000 - Defender Viv 11.000 + "
              "Height bonus 0.000 + const 75.000 +Mod HitChance = 0.000 - DirectDodge 0.000 -> RESULT 81.000 |Hit "
              "chance Value -> 81.000, hit roll 45.000 --> HIT |Critic chance : (hit chance 81.000 - hit roll 45.000) "
              "= 36.000 / 4 + Attacker agility 12.000 + Physic critic mod 0.000 + const 5.000 -> RESULT 26.000Critic "
              "Chance Value -> 26.000, critic roll 51.000 ->No critic|");
    ASSERT_GE(seen.damages.size(), 2u);
    EXPECT_EQ(seen.damages[0].line,
              "(Ardan 0 (30.000 HP)-> Brisk 1 (80.000 HP)) Computed Damage : ((WeaponDamage 12.000 * CoefheightDamage "
              "1.000) + ((LinkedCharac 13.000 - 10 ) * 2) + Bonus 0.000) * CoefCritic 1.000 * ArmorDamageMod 1.000 -> "
              "RESULT 18.000 + Bonus 0.000");
    // Brisk's critic, the second blow, as it reaches Ardan.
    EXPECT_EQ(seen.damages[1].line,
              "(Brisk 1 (62.000 HP)-> Ardan 0 (30.000 HP)) Computed Damage : ((WeaponDamage 9.000 * CoefheightDamage "
              "1.000) + ((LinkedCharac 10.000 - 10 ) * 2) + Bonus 0.000) * CoefCritic 1.500 * ArmorDamageMod 1.000 -> "
              "RESULT 13.500 + Bonus 0.000");
}
}
