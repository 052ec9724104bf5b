/*
 * Builds combat events from fixed numbers and compares the text their Describe writes with literal
 * log lines. Small factories fill the event fields around two shared units, a table pairs factory
 * calls with expected texts, and one parameterised test runs that table through DescribeWhole.
 * Further tests cover type ids, constants read from a data sheet, short buffers and long names.
 * The event context is global state: the table needs its sheets pointer to be null, so tests that
 * set it go through a scope guard that clears it again.
 */
#include "Events/CombatRollEvents.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataFile.h"
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GameDesignData.h"
#include "Database/GrowableByteArray.h"
#include "Support/DataFileFixtures.h"
#include "Support/FakeEventSubjects.h"
#include "Support/RecordBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using TestSupport::FakeEventUnit;

// Built once and handed out by reference, so a change made by one test would show up in later
// ones. The keys it shares with Defender (3, 7, 45 and 60) hold different values there, so a text
// that reads the wrong unit fails the comparison: key 3 is 12 here and 10 there.
FakeEventUnit& Attacker()
{
    static FakeEventUnit unit = []
    {
        FakeEventUnit made("Ardan", 0);
        // Read live from the unit by the Damage case, which expects "Ardan 0 (80.000 HP)".
        made.m_life = 80.0f;
        made.m_characteristics = {{3, 12.0f}, {4, 14.0f}, {6, 11.0f}, {7, 9.0f}};
        made.m_modifiers = {{45, 5.0f}, {46, 2.0f}, {47, 6.0f}, {60, 3.0f}};
        return made;
    }();
    return unit;
}

// Events hold a plain pointer to this unit. The function-local static keeps that pointer valid for
// as long as tests run.
FakeEventUnit& Defender()
{
    static FakeEventUnit unit = []
    {
        FakeEventUnit made("Brisk", 1);
        // Agrees with the TakeDamage numbers: 53.0 life before minus 12.5 damage leaves 40.5.
        made.m_life = 40.5f;
        made.m_characteristics = {{3, 10.0f}, {5, 13.0f}, {7, 8.0f}};
        made.m_modifiers = {{45, 99.0f}, {60, 1.5f}};  // 45 is the attacker's to give, never the defender's
        return made;
    }();
    return unit;
}

// Gives a complete, ordinary hit on which the table cases change single fields. It returns the
// concrete type so that callers can still reach those fields before the event is passed on as a
// CEventInfo.
std::unique_ptr<CEventHitChance> Hit()
{
    auto event = std::make_unique<CEventHitChance>();
    event->m_unit = &Attacker();
    event->m_target = &Defender();
    event->m_weaponAccuracy = 30.0f;
    event->m_directDodge = 4.0f;
    // Has no effect on the text until a case also sets m_underCover; the plain hit line leaves
    // this value out.
    event->m_underCoverMalus = 20.0f;
    event->m_heightBonus = 2.5f;
    // Printed as stored, not worked out from the terms before it: 30 + 14 - 13 + 2.5 + 0 + 5 - 4
    // would be 34.5, while the expected RESULT is 60.500.
    event->m_hitChance = 60.5f;
    event->m_hitRoll = 42.25f;
    event->m_hit = true;
    // Also printed as stored. The difference in front of it is worked out by the event, though:
    // 60.5 - 42.25 = 18.25.
    event->m_criticChance = 9.5f;
    event->m_criticRoll = 3.0f;
    event->m_critic = true;
    return event;
}

// Sets up both forms of the agony text. The value -1 is the border: from there upwards the formula
// is printed with roll and chance, below it the text stops at "HP > 1".
std::unique_ptr<CEventAgonyTest> Agony(float agonyDamages, bool fell)
{
    auto event = std::make_unique<CEventAgonyTest>();
    event->m_unit = &Defender();
    event->m_agonyDamages = agonyDamages;
    event->m_fellIntoAgony = fell;
    event->m_theoreticalAgonyTime = 20.0f;
    // Mirrors the border in the expected texts. For -28.5 the roll fields keep their defaults,
    // because that text prints none of them; for -1 and 4.5 they are filled in.
    if (agonyDamages >= -1.0f)
    {
        event->m_roll = 80.0f;
        // A stored result, which is why it stays 17.250 in the texts whether the agony constant
        // prints as 0.000 or 7.250.
        event->m_chance = 17.25f;
        event->m_inflictModifier = 2.0f;
    }
    return event;
}

// The three flags are independent, so a case can combine them in ways that conflict, such as a
// critic on a skill that cannot critic.
std::unique_ptr<CEventCriticTest> Critic(bool hasTarget, bool canCritic, bool critic)
{
    auto event = std::make_unique<CEventCriticTest>();
    event->m_unit = &Attacker();
    if (hasTarget)
    {
        // The target is held as a copied name and a warband number, not as a unit pointer. Without
        // a target both keep their defaults and the text says "no target".
        event->SetTargetName("Brisk");
        event->m_targetWarband = 1;
    }
    event->m_hasTarget = hasTarget;
    event->m_canCritic = canCritic;
    // Matches the printed formula: intelligence 11 + skill 6 = 17.
    event->m_chance = 17.0f;
    // Keeps the roll on the right side of the chance of 17: 12.5 goes with a critic, 50 with a
    // failure.
    event->m_roll = critic ? 12.5f : 50.0f;
    event->m_critic = critic;
    return event;
}

// Here m_unit is the one who resists and the launcher is optional. A null launcher drops "for
// Ardan 0" from the start of the text.
std::unique_ptr<CEventResistTest> Resist(bool withLauncher, bool resisted)
{
    auto event = std::make_unique<CEventResistTest>();
    event->m_unit = &Defender();
    event->m_launcher = withLauncher ? &Attacker() : nullptr;
    event->m_skillModifier = 3.0f;
    // Twice the defender's wisdom of 8 plus the skill modifier of 3 gives 19. A roll of 7 goes
    // with resisting and 64 with failing.
    event->m_chance = 19.0f;
    event->m_roll = resisted ? 7.0f : 64.0f;
    event->m_resisted = resisted;
    return event;
}

// One flag selects between two texts that share the effect value and the four modifiers. Different
// damage and effect values per kind keep the two expected lines from being mistaken for each
// other.
std::unique_ptr<CEventDamageEffect> DamageEffect(bool magic)
{
    auto event = std::make_unique<CEventDamageEffect>();
    event->m_unit = &Defender();
    event->SetEffectName(magic ? "Firebrand" : "Cleave");
    event->m_magic = magic;
    event->m_damageDone = magic ? 7.5f : 9.0f;
    event->m_computedEffectValue = magic ? 10.0f : 4.0f;
    event->m_targetArmorDamageModifier = 0.75f;
    event->m_targetBaseArmorDamageModifier = 1.0f;
    event->m_targetDamageModifier = 0.5f;
    event->m_launcherDamageModifier = 1.25f;
    // These four values appear just in the physical text, so the magic event leaves them at their
    // defaults.
    if (!magic)
    {
        event->m_weaponBaseDamage = 6.0f;
        event->m_weaponComputedDamage = 8.0f;
        event->m_criticEffect = 1.5f;
        event->m_resistEffect = 0.25f;
    }
    return event;
}

// A null attacker is a valid input and prints as "Unknown" with no warband number.
std::unique_ptr<CEventTakeDamage> TakeDamage(bool withAttacker)
{
    auto event = std::make_unique<CEventTakeDamage>();
    event->m_unit = &Defender();
    event->m_attacker = withAttacker ? &Attacker() : nullptr;
    event->m_damage = 12.5f;
    event->m_lifeBefore = 53.0f;
    return event;
}

// Describes an event into a buffer far larger than the texts used here, so nothing is cut. It also
// checks on each call that the returned length counts the characters without the terminator.
std::string DescribeWhole(const CEventInfo& event)
{
    char buffer[2048];
    const std::int32_t length = event.Describe(buffer, sizeof(buffer));
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(buffer)));
    return buffer;
}

struct GoldenCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Each run
    // makes a fresh event, which keeps cases from affecting one another.
    std::unique_ptr<CEventInfo> (*make)();
    const char* expected;
};

// Without data sheets in the event context the game design constants print as 0.
const GoldenCase GOLDEN_CASES[] = {
    {"HitOnUnitInAgonyIsFullChanceEvenForSpecialAttack",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = Hit();
         // Both flags are set to pin their order: the agony text wins over the special attack
         // text.
         event->m_targetInAgony = true;
         event->m_specialAttack = true;
         return event;
     },
     "(Ardan 0 -> Brisk 1) KO -> full hit chance"},
    {"SpecialAttackIsFullChance",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = Hit();
         event->m_specialAttack = true;
         // Cover is set as well, to show that a special attack still gets the short full-chance
         // text with no cover term.
         event->m_underCover = true;
         return event;
     },
     "(Ardan 0 -> Brisk 1) Special attack -> full hit chance"},
    {"PlainHitWithCritic", []() -> std::unique_ptr<CEventInfo> { return Hit(); },
     "(Ardan 0 -> Brisk 1) Hit chance : Weapon acc : 30.000 + Attacker Agi : 14.000 - Defender Viv 13.000 + Height "
     "bonus 2.500 + const 0.000 +Mod HitChance = 5.000 - DirectDodge 4.000 -> RESULT 60.500 |Hit chance Value -> "
     "60.500, hit roll 42.250 --> HIT |Critic chance : (hit chance 60.500 - hit roll 42.250) = 18.250 / 4 + Attacker "
     "agility 14.000 + Physic critic mod 2.000 + const 0.000 -> RESULT 9.500Critic Chance Value -> 9.500, critic "
     "roll 3.000 ->Critic|"},
    {"UnderCoverMissWithoutCritic",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = Hit();
         // Switches to the other wording of the chance line, which has the literal "const 40" and
         // the extra term for the malus of 20.
         event->m_underCover = true;
         event->m_hitChance = 40.5f;
         // A roll above the chance makes the printed difference negative: 40.5 - 70 = -29.5. The
         // text shows it unclamped.
         event->m_hitRoll = 70.0f;
         event->m_hit = false;
         event->m_criticChance = 0.0f;
         event->m_criticRoll = 55.0f;
         event->m_critic = false;
         return event;
     },
     "(Ardan 0 -> Brisk 1) Hit chance : Weapon acc : 30.000 + Attacker Agi : 14.000 - Defender Viv 13.000 + Height "
     "bonus 2.500 + const 40 + Mod HitChance = 5.000 - under cover bonus 20.000  - DirectDodge 4.000-> RESULT 40.500 "
     "|Hit chance Value -> 40.500, hit roll 70.000 --> MISS |Critic chance : (hit chance 40.500 - hit roll 70.000) = "
     "-29.500 / 4 + Attacker agility 14.000 + Physic critic mod 2.000 + const 0.000 -> RESULT 0.000Critic Chance "
     "Value -> 0.000, critic roll 55.000 ->No critic|"},
    {"Damage",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = std::make_unique<CEventDamage>();
         event->m_unit = &Attacker();
         event->m_weaponDamage = 12.0f;
         event->m_heightDamageCoef = 1.25f;
         event->m_linkedCharacteristic = 14.0f;
         event->m_bonus = 2.0f;
         event->m_criticCoef = 1.5f;
         event->m_armorDamageModifier = 0.75f;
         // Stored like the other results. The printed terms would give (12 * 1.25 + (14 - 10) * 2
         // + 2) * 1.5 * 0.75 = 28.125, but the line must show 30.375.
         event->m_result = 30.375f;
         // Stands after the RESULT in the text, outside the multiplied part.
         event->m_secondBonus = 1.0f;
         event->SetTargetName("Brisk");
         event->m_targetWarband = 1;
         event->m_targetLife = 52.25f;  // the field, not the target's life now
         return event;
     },
     "(Ardan 0 (80.000 HP)-> Brisk 1 (52.250 HP)) Computed Damage : ((WeaponDamage 12.000 * CoefheightDamage 1.250) + "
     "((LinkedCharac 14.000 - 10 ) * 2) + Bonus 2.000) * CoefCritic 1.500 * ArmorDamageMod 0.750 -> RESULT 30.375 + "
     "Bonus 1.000"},
    {"TakeDamageFromAttacker", []() -> std::unique_ptr<CEventInfo> { return TakeDamage(true); },
     "(Ardan 0-> Brisk 1)  -> life before damage = 53.000, damages = 12.500, life after damage = 40.500"},
    {"TakeDamageWithoutAttacker", []() -> std::unique_ptr<CEventInfo> { return TakeDamage(false); },
     "(Unknown -> Brisk 1)  -> life before damage = 53.000, damages = 12.500, life after damage = 40.500"},
    {"MagicDamageEffect", []() -> std::unique_ptr<CEventInfo> { return DamageEffect(true); },
     "(Compute effect damage for effect Firebrand: Magic Damage done : 7.500, compute with Computed effect value "
     "(10.000), , Target ArmorDamageModifier (0.750)(Compute with : Target Base ArmorDamageModifier (1.000), Target "
     "damage modifier(0.500), and launcher Damage modifier (1.250))"},
    {"PhysicalDamageEffect", []() -> std::unique_ptr<CEventInfo> { return DamageEffect(false); },
     "(Compute effect damage for effect Cleave: Physique Damage done : 9.000, Weapon base damage(6.000), weapon "
     "computed damage(8.000), critic effect (1.500), resist effect(0.250), compute with Computed effect value "
     "(4.000), Target ArmorDamageModifier (0.750)(Compute with : Target Base ArmorDamageModifier (1.000), Target "
     "damage modifier(0.500), and launcher Damage modifier (1.250))"},
    {"AgonyTestOfBlowLeavingLifeSucceeds", []() -> std::unique_ptr<CEventInfo> { return Agony(-28.5f, false); },
     "Agony Test for Brisk 1 -> HP > 1 --> SUCEED"},
    {"AgonyTestFormulaFallsIntoAgony", []() -> std::unique_ptr<CEventInfo> { return Agony(4.5f, true); },
     "Agony Test for Brisk 1 -> Agony Test Formula -> 2*Constitution (10.000) - Agony Damages (4.500)/10 + Agony "
     "Chance Modifier (1.500) - AgonyInflictModifier (2.000) + AgonyConst(0.000) = 17.250 . Roll result 80.000 --> "
     "Fail fall in agony, Agony theoretical time (20.000)"},
    {"AgonyTestAtExactlyNoLifeLeftUsesFormula", []() -> std::unique_ptr<CEventInfo> { return Agony(-1.0f, false); },
     "Agony Test for Brisk 1 -> Agony Test Formula -> 2*Constitution (10.000) - Agony Damages (-1.000)/10 + Agony "
     "Chance Modifier (1.500) - AgonyInflictModifier (2.000) + AgonyConst(0.000) = 17.250 . Roll result 80.000 --> "
     "SUCEED"},
    {"AgonyEnd",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = std::make_unique<CEventAgonyEnd>();
         event->m_unit = &Defender();
         // Set although the expected text shows nothing of it; the line holds just the unit and
         // the real duration.
         event->m_unitSaved = true;
         event->m_realDuration = 6.25f;
         return event;
     },
     "Agony End for Brisk 1 -> real duration 6.250 "},
    {"CriticTestOnTargetIsCritic", []() -> std::unique_ptr<CEventInfo> { return Critic(true, true, true); },
     "Critic Test for Ardan 0 (on Brisk 1) -> Critic Test Formula -> Intelligence (11.000) + Skill X (6.000) = "
     "17.000 . Roll result 12.500 --> CRITIC"},
    {"CriticTestWithoutTargetFails", []() -> std::unique_ptr<CEventInfo> { return Critic(false, true, false); },
     "Critic Test for Ardan 0 (no target) -> Critic Test Formula -> Intelligence (11.000) + Skill X (6.000) = "
     "17.000 . Roll result 50.000 --> FAILED"},
    {"CriticTestOfSkillThatCannotCritic", []() -> std::unique_ptr<CEventInfo> { return Critic(true, false, true); },
     "Critic Test for Ardan 0 (on Brisk 1) -> Unit cannot critic --> FAILED"},
    {"ResistTestWithLauncherResists", []() -> std::unique_ptr<CEventInfo> { return Resist(true, true); },
     "Resist Test for Ardan 0 (on Brisk 1) -> Resist Test Formula -> 2*Wisdom (8.000) + Skill X (3.000) = 19.000 . "
     "Roll result 7.000 --> RESIST"},
    {"ResistTestWithoutLauncherFails", []() -> std::unique_ptr<CEventInfo> { return Resist(false, false); },
     "Resist Test (on Brisk 1) -> Resist Test Formula -> 2*Wisdom (8.000) + Skill X (3.000) = 19.000 . Roll result "
     "64.000 --> FAILED"},
    {"Death",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = std::make_unique<CEventDeath>();
         event->m_unit = &Defender();
         return event;
     },
     " Unit Brisk 1 dead"},
    {"HealRoundsToWholePoints",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = std::make_unique<CEventHeal>();
         event->m_unit = &Attacker();
         // A fraction above one half, so rounding gives 13 where cutting off the decimals would
         // give 12.
         event->m_amount = 12.6f;
         return event;
     },
     " Unit Ardan 0 receive 13 HP"},
    {"RoutEndingInDeath",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = std::make_unique<CEventRout>();
         event->m_unit = &Defender();
         // Chooses the "Dead" ending. The next case leaves the flag at its default and gets
         // "Player action".
         event->m_dead = true;
         return event;
     },
     " Unit Brisk 1 rout -> Dead"},
    {"RoutFromPlayerAction",
     []() -> std::unique_ptr<CEventInfo>
     {
         auto event = std::make_unique<CEventRout>();
         event->m_unit = &Defender();
         return event;
     },
     " Unit Brisk 1 rout -> Player action"},
};

class CombatRollGoldenTest : public testing::TestWithParam<GoldenCase>
{
};

TEST_P(CombatRollGoldenTest, DescribeWritesTheExactLogLine)
{
    // The expected constants of 0.000 depend on this. If an earlier test left a manager in the
    // context, the case stops here instead of failing with a confusing text difference.
    ASSERT_EQ(GetEventContext().sheets, nullptr);
    const std::unique_ptr<CEventInfo> event = GetParam().make();
    EXPECT_EQ(DescribeWhole(*event), GetParam().expected);
}

// The case name becomes part of the test name. GoogleTest accepts letters, digits and underscores
// there and needs each name to be unique, which new rows must respect.
INSTANTIATE_TEST_SUITE_P(CombatRollEvents, CombatRollGoldenTest, testing::ValuesIn(GOLDEN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The two arrays are matched by position, so a new event class needs an entry at the same index in
// both.
TEST(CombatRollEvents, EachClassCarriesItsTypeIdNameAndUnitScope)
{
    const std::unique_ptr<CEventInfo> events[] = {Hit(), std::make_unique<CEventDamage>(), TakeDamage(true),
                                                  DamageEffect(true), Agony(0.0f, false),
                                                  std::make_unique<CEventAgonyEnd>(), Critic(true, true, true),
                                                  Resist(true, true), std::make_unique<CEventDeath>(),
                                                  std::make_unique<CEventHeal>(), std::make_unique<CEventRout>()};
    const std::pair<EventTypeId, const char*> expected[] = {
        {EventTypeId::HitChance, "Hit"},       {EventTypeId::Damage, "Damage"},
        {EventTypeId::TakeDamage, "TakeDamage"}, {EventTypeId::DamageEffect, "DamageEffect"},
        {EventTypeId::AgonyTest, "AgonyTest"}, {EventTypeId::AgonyEnd, "AgonyEnd"},
        {EventTypeId::CriticTest, "CriticTest"}, {EventTypeId::ResistTest, "ResistTest"},
        {EventTypeId::Death, "Death"},         {EventTypeId::Heal, "Heal"},
        {EventTypeId::Rout, "Rout"}};
    // The bound comes from the events array alone; a shorter expected array would be read past its
    // end.
    for (std::size_t i = 0; i < std::size(events); ++i)
    {
        SCOPED_TRACE(expected[i].second);
        EXPECT_EQ(events[i]->GetTypeId(), expected[i].first);
        EXPECT_STREQ(events[i]->GetTypeName(), expected[i].second);
        EXPECT_EQ(events[i]->GetScope(), EventScope::Unit);
    }
}

// Puts a data-sheet manager into the event context for one test and takes it out again.
class SheetsInContext
{
public:
    // Keeps just the address, so the manager must outlive this object. The tests declare the
    // manager first, and since locals are destroyed in reverse order the pointer is cleared before
    // the manager goes.
    explicit SheetsInContext(CDataSheetManager& sheets) { GetEventContext().sheets = &sheets; }
    // Runs on an early return from a failed ASSERT too. It sets null and does not restore an
    // earlier value, so two of these must not be nested.
    ~SheetsInContext() { GetEventContext().sheets = nullptr; }
    // A copy would clear the pointer when destroyed, while the first object is still meant to hold
    // it.
    SheetsInContext(const SheetsInContext&) = delete;
    SheetsInContext& operator=(const SheetsInContext&) = delete;
};

// Writes a record database below root holding the one record under its name.
void WriteOneRecordDatabase(const TestSupport::TempFolder& root, const char* name, CDataSheet& record)
{
    // The name is stored next to the record's bytes, and the manager finds the main record by it.
    // The two tests that use this helper rely on that difference.
    TestSupport::SaveRecordDatabase(root.Path(), {{name, TestSupport::BinaryImageOf(record)}});
}

TEST(CombatRollEvents, GameDesignConstantsComeFromTheMainRecordExceptTheLiteralUnderCoverOne)
{
    GameDesignData design;
    // Three different constants, so a text that picks up the wrong one cannot match by chance.
    design.m_hitChanceConst = 35.0f;
    design.m_physicCriticConst = 1.5f;
    design.m_agonyConst = 7.25f;
    TestSupport::TempFolder folder;
    WriteOneRecordDatabase(folder, GameDesignData::RECORD_NAME, design);
    CDataSheetManager manager;
    ASSERT_TRUE(manager.Init(nullptr, folder.Path() + "/"));
    // Makes sure the record was found before the texts are compared; a failed lookup would
    // otherwise show up as constants of zero.
    ASSERT_NE(manager.GetGameDesignData(), nullptr);
    SheetsInContext context(manager);

    // Compared with the golden line, just the two constants change, to 35.000 and 1.500. Both
    // RESULT values stay, as they come from the event.
    EXPECT_EQ(DescribeWhole(*Hit()),
              "(Ardan 0 -> Brisk 1) Hit chance : Weapon acc : 30.000 + Attacker Agi : 14.000 - Defender Viv 13.000 + "
              "Height bonus 2.500 + const 35.000 +Mod HitChance = 5.000 - DirectDodge 4.000 -> RESULT 60.500 |Hit "
              "chance Value -> 60.500, hit roll 42.250 --> HIT |Critic chance : (hit chance 60.500 - hit roll 42.250) "
              "= 18.250 / 4 + Attacker agility 14.000 + Physic critic mod 2.000 + const 1.500 -> RESULT 9.500Critic "
              "Chance Value -> 9.500, critic roll 3.000 ->Critic|");
    auto covered = Hit();
    covered->m_underCover = true;
    const std::string coveredText = DescribeWhole(*covered);
    // With cover the hit constant stays at 40 even though the record says 35.
    EXPECT_NE(coveredText.find("+ const 40 + Mod HitChance = 5.000 - under cover bonus 20.000  - DirectDodge"),
              std::string::npos)
        << coveredText;
    // The critic constant still follows the record in the same covered text.
    EXPECT_NE(coveredText.find("+ const 1.500 -> RESULT"), std::string::npos) << coveredText;
    EXPECT_EQ(DescribeWhole(*Agony(4.5f, true)),
              "Agony Test for Brisk 1 -> Agony Test Formula -> 2*Constitution (10.000) - Agony Damages (4.500)/10 + "
              "Agony Chance Modifier (1.500) - AgonyInflictModifier (2.000) + AgonyConst(7.250) = 17.250 . Roll result "
              "80.000 --> Fail fall in agony, Agony theoretical time (20.000)");
}

// Covers the state between no manager and a full one: the context has sheets, but the database
// holds its record under another name, so the constant falls back to zero.
TEST(CombatRollEvents, ManagerWithoutMainRecordPrintsZeroConstants)
{
    GameDesignData other;
    TestSupport::TempFolder folder;
    WriteOneRecordDatabase(folder, "other.gd", other);
    CDataSheetManager manager;
    ASSERT_TRUE(manager.Init(nullptr, folder.Path() + "/"));
    SheetsInContext context(manager);

    const std::string text = DescribeWhole(*Agony(4.5f, true));
    EXPECT_NE(text.find("+ AgonyConst(0.000) = 17.250"), std::string::npos) << text;
}

// Uses the whole text as the reference, so a cut text must be an exact prefix of it.
TEST(CombatRollEvents, SmallBuffersAreCutTerminatedAndReportTheLengthWritten)
{
    const std::unique_ptr<CEventHitChance> event = Hit();
    const std::string whole = DescribeWhole(*event);
    // The text has "Hit chance :" earlier on; adding "Value" skips that one and finds the later
    // piece.
    const std::size_t piece = whole.find("Hit chance Value");
    ASSERT_NE(piece, std::string::npos);
    // Cuts the fourth piece after ten of its characters.
    const std::int32_t sizes[] = {1, 8, static_cast<std::int32_t>(piece + 11)};
    for (const std::int32_t size : sizes)
    {
        SCOPED_TRACE(size);
        // One byte more than Describe is told about. The marker in that extra byte shows whether
        // anything was written past the given size.
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '#');
        const std::int32_t written = event->Describe(buffer.data(), size);
        // One byte of the size goes to the terminator: size 1 gives an empty text and 0, size 8
        // gives the 7 characters "(Ardan ".
        EXPECT_EQ(written, size - 1);
        EXPECT_EQ(buffer[static_cast<std::size_t>(size) - 1], '\0');
        EXPECT_EQ(buffer[static_cast<std::size_t>(size)], '#');  // nothing past the size given
        EXPECT_EQ(std::string(buffer.data()), whole.substr(0, static_cast<std::size_t>(size) - 1));
    }
}

TEST(CombatRollEvents, NameFieldsAreCutWhileUnitNamesPrintWhole)
{
    const std::string longName = "Commander-of-the-Eastern-Marches-Vandrel";  // 40 characters
    ASSERT_EQ(longName.size(), 40u);
    FakeEventUnit subject(longName, 1);

    CEventDamage damage;
    damage.m_unit = &subject;
    damage.SetTargetName(longName.c_str());
    // The field keeps 31 characters of the 40; the unit's own name, read through m_unit, is
    // printed in full.
    EXPECT_EQ(std::string(damage.m_targetName), longName.substr(0, 31));
    const std::string damageText = DescribeWhole(damage);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // The rest of the line is not compared.
    EXPECT_EQ(damageText.rfind("(" + longName + " 1 (0.000 HP)-> " + longName.substr(0, 31) + " 0 (0.000 HP)) ", 0),
              0u)
        << damageText;

    // m_canCritic keeps its default, which leads to the short "cannot critic" text, so the whole
    // line can be compared.
    CEventCriticTest critic;
    critic.m_unit = &subject;
    critic.m_hasTarget = true;
    critic.SetTargetName(longName.c_str());
    EXPECT_EQ(DescribeWhole(critic), "Critic Test for " + longName + " 1 (on " + longName.substr(0, 31) +
                                         " 0) -> Unit cannot critic --> FAILED");

    // 80 characters, because the effect name field is longer than the target name field and keeps
    // 63.
    const std::string effectName = longName + longName;
    CEventDamageEffect effect;
    effect.SetEffectName(effectName.c_str());
    EXPECT_EQ(std::string(effect.m_effectName), effectName.substr(0, 63));
}
}
