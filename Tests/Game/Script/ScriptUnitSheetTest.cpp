// The unit-sheet script class over the demo's official warband: cached tables, point and rune spending, glyphs and
// the snapshot that a cancel restores.
#include "ScriptFixture.h"

#include "Script/CLuaUnitSheet.h"
#include "Script/ScriptGuiSeams.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/GameDesignData.h"
#include "Database/GrowableByteArray.h"
#include "Database/LocalizedStringManager.h"

#include "Support/LevelFixtures.h"

#include <cmath>
#include <vector>

namespace
{
constexpr const char* SHEET_WARBAND = "CAMP_OfficialWarband.warband";
constexpr const char* SHEET_UNIT = "Unit_Veskar_Warden";  // stamina, level 3, an armour, two weapon slots

// Answers a campaign warband difficulty when one is set; every other screen query is empty.
class UnitSheetScreens final : public IScriptScreens
{
public:
    bool IsPlayScreen() const override { return false; }
    bool IsInGameMenuScreen() const override { return false; }
    bool IsCampaignWarbandScreen() const override { return false; }
    void GoToUnitSheet() override {}
    void GoToInGameMenu() override {}
    void GoToMaxiMap() override {}
    void GoToPlay() override {}
    void SetAreaCursor(bool, bool, float, CActorUnit*) override {}
    void SetAreaCursorAt(bool, bool, float, float, float, float) override {}
    void ChangePlacementAnimation(std::int32_t) override {}
    void UpdateArmorVisibility(const char*) override {}
    const DataSheet_Map* GetCurrentMissionMap() const override { return nullptr; }
    bool GetCampaignWarbandDifficulty(std::int32_t& outDifficulty) const override
    {
        outDifficulty = m_difficulty;
        return m_difficulty >= 0;
    }

    // A negative value means no difficulty and makes the query return false. Tests write it
    // directly and then call sheet:Reset(), since the infos table built before keeps its old
    // resistances.
    std::int32_t m_difficulty = -1;
};

// The tagged bytes of a record, as the snapshot writes it.
std::vector<std::uint8_t> TaggedBytes(CDataSheetManager& sheets, CDataSheet* record,
                                      const DataSheetRecordForms::ClassIdFilter& filter)
{
    // Two records count as equal when their bytes are equal, which lets the snapshot test compare
    // whole records without naming each field. The bytes are copied out because the array ends
    // with this function.
    GrowableByteArray bytes;
    DataSheetWriteArraySerializer writer(&bytes);
    sheets.WriteTagged(record, writer, filter);
    EXPECT_FALSE(writer.HasFailed());
    return std::vector<std::uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

const DataSheetRecordForms::ClassIdFilter WARBAND_ALONE = {{DataSheet_WarBand::CLASS_ID, true}};
// Beside the unit itself, this names the classes that spending writes into: the unlock index of a
// skill entry, the chosen side of an equipment evolution and the glyph in its slot. Without them a
// change there could go unseen in the comparison.
const DataSheetRecordForms::ClassIdFilter UNIT_WHOLE = {
    {DataSheet_WarBand::CLASS_ID, true},        {DataSheet_Unit::CLASS_ID, true},
    {DataSheet_SkillEvolution::CLASS_ID, true}, {DataSheet_EquipmentEvo::CLASS_ID, true},
    {DataSheet_GlyphSlot::CLASS_ID, true},
};

class UnitSheetTest : public ScriptTest
{
protected:
    // The order matters: the sheets take a pointer to the texts, the records come from the sheets,
    // and the manager needs the services before the script can create its sheet. That sheet works
    // on the same two records as m_unit and m_warband, so a test can set a field in C++ and see it
    // in script, and the other way round.
    void SetUp() override
    {
        const std::string root = TestSupport::BuiltDataRoot();
        ASSERT_TRUE(m_texts.Init("en", root));
        m_sheets.Init(&m_texts, root);
        m_unit = m_sheets.GetDataSheet<DataSheet_Unit>(SHEET_UNIT);
        m_warband = m_sheets.GetDataSheet<DataSheet_WarBand>(SHEET_WARBAND);
        ASSERT_NE(m_unit, nullptr);
        ASSERT_NE(m_warband, nullptr);
        ScriptServices services;
        services.sheets = &m_sheets;
        services.screens = &m_screens;
        MakeManager(std::move(services));
        Run("sheet = CLuaUnitSheet('Unit_Veskar_Warden', 'CAMP_OfficialWarband.warband')");
    }
    // The manager belongs to the base class and would outlive the members below, while its
    // services point at m_sheets and m_screens. It is therefore destroyed first, by hand.
    void TearDown() override { m_lua.reset(); }
    // Whether a script expression holds.
    bool Check(const char* expression)
    {
        // The parentheses keep an expression with its own "or" in one piece: without them, "a or
        // b" would read as "a or (b and 1) or 0" and could yield true instead of 1. A nil or false
        // result becomes 0. Each call overwrites the script global check.
        const std::string text = std::string("check = (") + expression + ") and 1 or 0";
        Run(text.c_str());
        return Number("check") == 1.0;
    }

    // Declared before the sheets, which hold a pointer to it, so that it is destroyed after them.
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    UnitSheetScreens m_screens;
    // Both records are borrowed from m_sheets and are not freed here.
    DataSheet_Unit* m_unit = nullptr;
    DataSheet_WarBand* m_warband = nullptr;
};

TEST_F(UnitSheetTest, UnitInfosAreCachedUntilReset)
{
    // The == on tables compares identity, not content. Keeping first in a global also keeps the
    // old table alive, so the table built after Reset cannot reuse its address and look the same.
    // The point is spent on the record at once, but the cached table goes on showing the old Hp
    // until Reset.
    Run("first = sheet:GetUnitInfos(); hp = first.Hp; spent = sheet:AddStatsPoints(3) and 1 or 0"
        "; second = sheet:GetUnitInfos(); sameTable = first == second and 1 or 0; sameHp = second.Hp"
        "; sheet:Reset(); fresh = sheet:GetUnitInfos(); freshHp = fresh.Hp; newTable = fresh ~= first and 1 or 0");
    EXPECT_EQ(Number("spent"), 1.0);
    EXPECT_EQ(Number("sameTable"), 1.0);
    EXPECT_EQ(Number("sameHp"), Number("hp"));
    EXPECT_EQ(Number("newTable"), 1.0);
    // One Constitution point more adds HpConst life.
    EXPECT_FLOAT_EQ(static_cast<float>(Number("freshHp") - Number("hp")), m_sheets.GetGameDesignData()->m_hpConst);
    // (Level - 1) x LifeMulti + Life + Constitution x HpConst, Constitution now 14 + 1.
    const GameDesignData* design = m_sheets.GetGameDesignData();
    // The unit is level 3, so LifeMulti counts 3 - 1 = 2 times.
    EXPECT_FLOAT_EQ(static_cast<float>(Number("freshHp")),
                    2.0f * m_unit->m_lifeMulti + m_unit->m_life + 15.0f * design->m_hpConst);
    EXPECT_TRUE(Check("fresh.SheetName == 'Unit_Veskar_Warden' and fresh.Level == 3 and fresh.UnitType == 1"));
    // The warband's runes; XpArray entries at Level - 1 and Level - 2.
    EXPECT_TRUE(Check("fresh.ArmorRunes == 2 and fresh.WeaponRunes == 2"));
    // For level 3 these are entry 2, which holds 250, and entry 1, which holds 100.
    EXPECT_TRUE(Check("fresh.NextLevelXp == 250 and fresh.PrevLevelXp == 100"));
}

TEST_F(UnitSheetTest, StaminaUnitsKeepTheirStaminaAsEnergyAtEveryLevel)
{
    // The expectations below hold only for this competence type, so different data must stop the
    // test here.
    ASSERT_EQ(m_unit->m_competenceType, 1);
    for (std::int32_t level : {1, 3, 6, 40})
    {
        // The level is written straight into the record, so each round needs the Reset before it
        // reads. Life grows with the level, while the three energy values must stay the same from
        // level 1 to 40.
        m_unit->m_level = level;
        Run("sheet:Reset(); infos = sheet:GetUnitInfos(); energy = infos.EnergyMax; current = infos.CurrentEnergy"
            "; regen = infos.EnergyRegen");
        EXPECT_FLOAT_EQ(static_cast<float>(Number("energy")), m_unit->m_stamina) << level;
        EXPECT_FLOAT_EQ(static_cast<float>(Number("current")), m_unit->m_stamina) << level;
        EXPECT_FLOAT_EQ(static_cast<float>(Number("regen")), m_sheets.GetGameDesignData()->m_staminaRegenCoeff);
    }
}

TEST_F(UnitSheetTest, ResistancesTakeThePlayerArmourModifierOfTheCampaignDifficulty)
{
    const GameDesignData* design = m_sheets.GetGameDesignData();
    Run("base = sheet:GetUnitInfos().EdgeResist");
    const CLuaUnitSheet::ModifierTable none{};
    // The script value must match the static computation with an all-zero modifier table and -1,
    // the value the screens hold when no difficulty is set.
    EXPECT_FLOAT_EQ(static_cast<float>(Number("base")),
                    CLuaUnitSheet::ComputeResist(*m_unit, *design, none, 1, -1));
    m_screens.m_difficulty = 2;
    Run("sheet:Reset(); hard = sheet:GetUnitInfos().EdgeResist");
    // Both values come from the same unit and differ only in the difficulty, so the difference is
    // the modifier alone.
    EXPECT_FLOAT_EQ(static_cast<float>(Number("hard") - Number("base")), design->m_playerArmorMod.m_hardModifier);
    // The screen query still succeeds with 7, because it only refuses negative values; the
    // resistance computation itself has to ignore the unknown number.
    m_screens.m_difficulty = 7;  // no such difficulty: nothing added
    Run("sheet:Reset(); other = sheet:GetUnitInfos().EdgeResist");
    EXPECT_EQ(Number("other"), Number("base"));
}

TEST_F(UnitSheetTest, ArmourEvolutionSkillsAddTheirModifierEffects)
{
    // A chosen armour evolution counts; an open one and a weapon evolution do not.
    const CLuaUnitSheet::ModifierTable before = CLuaUnitSheet::BuildModifierTable(*m_unit);
    // With every evolution still open the table is all zero. It then serves as the expected result
    // for the weapon case and as the contrast for the armour case.
    for (float value : before)
        EXPECT_EQ(value, 0.0f);
    m_unit->m_slot1Evolution.At(0).m_state = DataSheet_EquipmentEvo::STATE_LEFT;
    const CLuaUnitSheet::ModifierTable weaponOnly = CLuaUnitSheet::BuildModifierTable(*m_unit);
    EXPECT_EQ(weaponOnly, before);

    DataSheet_EquipmentEvo& armour = m_unit->m_armorEvolution.At(0);
    armour.m_state = DataSheet_EquipmentEvo::STATE_LEFT;
    // The expected table is summed here independently of BuildModifierTable. Several effects on
    // the same modifier add up.
    CLuaUnitSheet::ModifierTable expected{};
    for (std::uint32_t i = 0; i < armour.m_leftSkill->m_effectsLauncher.Num(); ++i)
    {
        const DataSheet_Effect* effect = armour.m_leftSkill->m_effectsLauncher.At(i).m_effect;
        // Only effects of type 19 count, by their base value. The null test has to come first
        // because a link may have no effect, and the range 0 to 66 keeps the index inside the
        // table.
        if (effect != nullptr && effect->m_type == 19 && effect->m_modifierType >= 0 && effect->m_modifierType < 67)
            expected[static_cast<std::size_t>(effect->m_modifierType)] += effect->m_baseValue;
    }
    EXPECT_NE(expected, before);  // the demo's first armour choice raises Constitution
    EXPECT_EQ(CLuaUnitSheet::BuildModifierTable(*m_unit), expected);
    // The record-based life counts the raised Constitution.
    Run("hp = sheet:GetUnitInfos().Hp; constitution = sheet:GetStatsInfos().Constitution.Value");
    // Entry 3 of the table is the Constitution modifier, added to the unit's own 14. No Reset is
    // needed, since this is the first time the sheet builds either table and the record was
    // changed before.
    EXPECT_FLOAT_EQ(static_cast<float>(Number("constitution")), 14.0f + expected[3]);
    EXPECT_FLOAT_EQ(static_cast<float>(Number("hp")), 2.0f * m_unit->m_lifeMulti + m_unit->m_life +
                                                          (14.0f + expected[3]) * m_sheets.GetGameDesignData()->m_hpConst);
}

TEST_F(UnitSheetTest, SkillTablesNeedALevelTheEntryHas)
{
    // The warden's first skill entry has unlocked nothing yet: no level argument means its level 0 - 1.
    ASSERT_EQ(m_unit->m_skillEvo.At(0)->m_internalUnlockIndex, 0);
    // The arguments are the skill entry and the level, both counted from 0. With nothing unlocked,
    // the default level is 0 - 1 = -1, which no entry has, so the result is nil even though entry
    // 0 exists.
    Run("noLevel = sheet:GetSkill(0); aboveCache = sheet:GetSkill(2, 5); pastList = sheet:GetSkill(1, 0)"
        "; first = sheet:GetSkill(0, 0); again = sheet:GetSkill(0, 0)");
    EXPECT_TRUE(IsNil("noLevel"));
    EXPECT_TRUE(IsNil("aboveCache"));
    EXPECT_TRUE(IsNil("pastList"));  // one skill entry only
    // The same table comes back for the same entry and level, so skill tables are cached like the
    // unit infos.
    EXPECT_TRUE(Check("first == again"));
    // The Level shown to scripts counts from 1: level index 0 gives 1.
    EXPECT_TRUE(Check("first.Level == 1 and first.Unlocked == true and type(first.Name) == 'string'"));
    EXPECT_TRUE(Check("type(first.TargetEffects) == 'table' and first.TargetEffectsSize ~= nil"
                      " and first.AllyEffectSize ~= nil and first.Cooldown >= 0"));
    Run("bad = sheet:GetSkill()");
    EXPECT_TRUE(IsNil("bad"));
    // The log is searched rather than compared, as it was not marked before the call.
    EXPECT_EQ(NewLog().find("bad argument for GetSkill(need skill index 0-5)\n") != std::string::npos, true);
}

TEST_F(UnitSheetTest, ASkillNamingItselfAsBonusEndsItsEffectListsAtTheBoundedDepth)
{
    DataSheet_Skill* skill = m_unit->m_skillEvo.At(0)->m_skills.At(0);
    ASSERT_NE(skill, nullptr);
    // The new link goes to the end of the list, so its index is the count minus one. A skill with
    // two effects of its own would get it at index 2, which scripts see as 'Effect2'.
    DataSheet_EffectLink* link = skill->m_effectsTarget.AppendNew();
    ASSERT_NE(link, nullptr);
    link->m_bonusSkill = skill;  // a record cycle, as a crafted database could hold
    const std::string last = std::to_string(skill->m_effectsTarget.Num() - 1);
    // Each round goes into the bonus skill and picks the same last effect again, one level deeper,
    // until a table comes without BonusEffects. As the record points at itself, only the depth
    // limit ends the building of these tables; without it the recursion would not stop.
    const std::string walk = "t = sheet:GetSkill(0, 0); depth = 0; e = t.TargetEffects['Effect" + last +
                             "']; while e and e.BonusEffects do depth = depth + 1; e = "
                             "e.BonusEffects.TargetEffects['Effect" + last + "'] end";
    Run(walk.c_str());
    EXPECT_EQ(Number("depth"), static_cast<double>(CLuaUnitSheet::MAX_BONUS_DEPTH));
    // Takes the link out again, so that the skill no longer refers to itself when the sheets are
    // torn down.
    skill->m_effectsTarget.RemoveLast();
}

TEST_F(UnitSheetTest, CharacteristicPointsCostAsTheCostLimitSays)
{
    // Neither 1 nor 9 names a characteristic; 2 is Strength and 3 is Constitution. A wrong type
    // and a missing argument also give false instead of a script error, and none of the four calls
    // may cost a point.
    Run("notACharacteristic = sheet:AddStatsPoints(1); aboveBravery = sheet:AddStatsPoints(9)"
        "; notANumber = sheet:AddStatsPoints('x'); none = sheet:AddStatsPoints()");
    for (const char* name : {"notACharacteristic", "aboveBravery", "notANumber", "none"})
        EXPECT_TRUE(Check((std::string(name) + " == false").c_str())) << name;
    EXPECT_EQ(m_unit->m_characPoints, 2);

    // With 6 points already given and a limit of 3, the next Strength point costs 4 instead of 1.
    // A stock of 5 pays for exactly one: 5 - 4 leaves 1, and the given points go from 6 to 7.
    m_unit->m_characForceGivenPoints = 6;
    m_unit->m_characForceCostLimit = 3;
    m_unit->m_characPoints = 5;
    Run("stats = sheet:GetStatsInfos(); cost = stats.Strength.Cost; value = stats.Strength.Value"
        "; spent = sheet:AddStatsPoints(2)");
    EXPECT_EQ(Number("cost"), 4.0);
    // The shown value is the unit's own Strength plus the points given to it.
    EXPECT_EQ(Number("value"), m_unit->m_characForce + 6.0);  // read before the spend
    EXPECT_TRUE(Check("spent == true"));
    EXPECT_EQ(m_unit->m_characPoints, 1);
    EXPECT_EQ(m_unit->m_characForceGivenPoints, 7);
    EXPECT_TRUE(Check("sheet:AddStatsPoints(2) == false"));  // 1 point left, cost 4
}

TEST_F(UnitSheetTest, GlyphsGoOnlyOnEvolutionsOfTheList)
{
    const std::uint32_t count = m_unit->m_slot1Evolution.Num();
    ASSERT_GT(count, 0u);
    const std::int32_t stock = m_warband->m_offensiveGlyphs.At(0);
    // The placement further down takes a glyph from this stock, so an empty stock would make it
    // fail for the wrong reason.
    ASSERT_GT(stock, 0);
    // Valid evolution indexes end at count - 1, so count is the first one past the list. Comparing
    // with true turns false, nil and a call without a result all into 0.
    Run(("atCount = sheet:PushSlot1GlyphOnSlot(" + std::to_string(count) + ", 0) == true and 1 or 0").c_str());
    Run("negative = sheet:PushSlot1GlyphOnSlot(-1, 0) == true and 1 or 0"
        "; oneArgument = sheet:PushSlot1GlyphOnSlot(0) == true and 1 or 0");
    EXPECT_EQ(Number("atCount"), 0.0);
    EXPECT_EQ(Number("negative"), 0.0);
    EXPECT_EQ(Number("oneArgument"), 0.0);
    // Checked after all three refusals: a refused call must not use up a glyph.
    EXPECT_EQ(m_warband->m_offensiveGlyphs.At(0), stock);

    Run("placed = sheet:PushSlot1GlyphOnSlot(0, 0) == true and 1 or 0");
    EXPECT_EQ(Number("placed"), 1.0);
    // One glyph leaves the warband's stock, and the glyph stored on the evolution is the one at
    // the same index in the design data's offensive family. The stock list and the family list
    // therefore have to keep the same order.
    EXPECT_EQ(m_warband->m_offensiveGlyphs.At(0), stock - 1);
    EXPECT_EQ(m_unit->m_slot1Evolution.At(0).m_glyph.m_glyph,
              m_sheets.GetGameDesignData()->m_offensiveGlyphs.m_glyphs.At(0));
    // The second evolution must stay without a glyph, which shows that the index was used and not
    // the whole slot filled.
    EXPECT_TRUE(Check("sheet:GetWeaponSlot1Equipment().Evo0.GlyphInfos ~= nil"
                      " and sheet:GetWeaponSlot1Equipment().Evo1.GlyphInfos == nil"));
}

TEST_F(UnitSheetTest, EquipmentTablesShowEachEvolutionWithItsUnlockLevel)
{
    const GameDesignData* design = m_sheets.GetGameDesignData();
    // Evolutions are named from Evo0 up, and EvoNumber tells a script where to stop. Each unlock
    // level comes from the design data by that same index, not from the unit.
    Run("armour = sheet:GetArmorEquipment(); count = armour.EvoNumber; first = armour.Evo0; second = armour.Evo1"
        "; firstLevel = first.Level; secondLevel = second.Level; state = first.State; cat = first.GlyphCat"
        "; left = first.LeftSkill.Name; right = first.RightSkill.Name; leftLevel = first.LeftSkill.Level"
        "; ranged = sheet:GetWeaponSlot2Equipment().EvoNumber");
    EXPECT_EQ(Number("count"), m_unit->m_armorEvolution.Num());
    EXPECT_EQ(Number("firstLevel"), design->GetEquipmentEvoUnlockLevel(0));
    EXPECT_EQ(Number("secondLevel"), design->GetEquipmentEvoUnlockLevel(1));
    // Open means that neither side has been chosen yet; both skills are still shown so that the
    // player can compare them.
    EXPECT_EQ(Number("state"), DataSheet_EquipmentEvo::STATE_OPEN);
    EXPECT_EQ(Number("cat"), 4.0);
    // Different names prove that the two sides are not filled from the same skill.
    EXPECT_TRUE(Check("left ~= right and first.GlyphInfos == nil"));
    EXPECT_EQ(Number("leftLevel"), 1.0);
    EXPECT_EQ(Number("ranged"), m_unit->m_slot2Evolution.Num());
}

TEST_F(UnitSheetTest, SkillPointsUnlockTheNextSkillOfAnEntry)
{
    ASSERT_EQ(m_unit->m_skillPoints, 1);
    // The only point raises the unlock index from 0 to 1. The default level is then 1 - 1 = 0, so
    // the entry that gave nil before now gives a table with Level 1. Reset comes in between so
    // that nothing cached before the upgrade is read.
    Run("before = sheet:GetSkill(0); up = sheet:UpgradeSkill(0) and 1 or 0; points = sheet:GetSkillPoints()"
        "; sheet:Reset(); after = sheet:GetSkill(0); level = after.Level; again = sheet:UpgradeSkill(0) and 1 or 0"
        "; past = sheet:UpgradeSkill(1) and 1 or 0; nothing = sheet:UpgradeSkill() and 1 or 0");
    EXPECT_TRUE(IsNil("before"));
    EXPECT_EQ(Number("up"), 1.0);
    EXPECT_EQ(Number("points"), 0.0);
    EXPECT_EQ(Number("level"), 1.0);
    EXPECT_EQ(Number("again"), 0.0);  // no point left
    EXPECT_EQ(Number("past"), 0.0);
    EXPECT_EQ(Number("nothing"), 0.0);
    // Still 1 after the refused calls, so a refusal leaves the record as it was.
    EXPECT_EQ(m_unit->m_skillEvo.At(0)->m_internalUnlockIndex, 1);
}

TEST_F(UnitSheetTest, AUnitArgumentThatIsNoUnitIsABadArgument)
{
    MarkLog();
    // A wrong unit argument raises a script error instead of returning nil, so the chunk is loaded
    // directly and its failure expected. The ":1:" is the chunk line that Lua puts before the
    // message.
    EXPECT_FALSE(m_lua->LoadBuffer("infos = sheet:GetUnitInfos(5)", nullptr));
    EXPECT_NE(NewLog().find(":1: bad argument"), std::string::npos) << NewLog();
    // The error must leave both the script state and the sheet usable.
    Run("after = sheet:GetUnitInfos().Level");
    EXPECT_EQ(Number("after"), 3.0);
}

TEST_F(UnitSheetTest, GlyphInfosListAFamilyWithTheWarbandsStock)
{
    // Family 2 is the offensive one. An unknown family such as 5 still gives a table, with
    // GlyphNumber 0, so a script can loop over it without a nil test.
    Run("unknown = sheet:GetGlyphsInfos(5).GlyphNumber; offensive = sheet:GetGlyphsInfos(2)"
        "; count = offensive.GlyphNumber; first = offensive.Glyph0.Number; second = offensive.Glyph1.Number");
    EXPECT_EQ(Number("unknown"), 0.0);
    // The number of glyphs comes from the design data, while each Number is the warband's stock at
    // the same index.
    EXPECT_EQ(Number("count"), m_sheets.GetGameDesignData()->m_offensiveGlyphs.m_glyphs.Count());
    EXPECT_EQ(Number("first"), m_warband->m_offensiveGlyphs.At(0));
    EXPECT_EQ(Number("second"), m_warband->m_offensiveGlyphs.At(1));
    Run("o, s, d = sheet:GetWarbandGlyphs()");
    EXPECT_EQ(Number("o"), 1.0);
    EXPECT_EQ(Number("s"), 1.0);
    EXPECT_EQ(Number("d"), 1.0);
    // Select with '#' counts the returned values, which tells a call that returns nothing from one
    // that returns nil.
    Run("nothing = select('#', sheet:GetGlyphsInfos())");
    EXPECT_EQ(Number("nothing"), 0.0);
}

TEST_F(UnitSheetTest, ResetSheetPutsBackTheSnapshotOfBothRecords)
{
    // Both images are taken before any spending and are the measure for every comparison below.
    const std::vector<std::uint8_t> unitBefore = TaggedBytes(m_sheets, m_unit, UNIT_WHOLE);
    const std::vector<std::uint8_t> warbandBefore = TaggedBytes(m_sheets, m_warband, WARBAND_ALONE);

    // Without a snapshot a reset changes nothing back.
    Run("sheet:AddStatsPoints(3); sheet:ResetSheet()");
    EXPECT_EQ(m_unit->m_characConstitutionGivenPoints, 1);
    // ResetSheet has left the spent point in place, so it is undone by hand: the given point goes
    // back to 0 and the stock to 2. The byte comparison proves that the spend had changed nothing
    // else and that the second half starts from the original state.
    m_unit->m_characConstitutionGivenPoints = 0;
    m_unit->m_characPoints = 2;
    ASSERT_EQ(TaggedBytes(m_sheets, m_unit, UNIT_WHOLE), unitBefore);

    // The two spends touch different records: the characteristic point changes the unit, and the
    // weapon upgrade changes the warband as well.
    Run("sheet:SaveCurrentSheet(); a = sheet:AddStatsPoints(3) == true and 1 or 0"
        "; b = sheet:UpgradeSlot1(2) == true and 1 or 0");
    EXPECT_EQ(Number("a"), 1.0);
    EXPECT_EQ(Number("b"), 1.0);
    // Both records must really differ here, or the equality after the reset would prove nothing.
    EXPECT_NE(TaggedBytes(m_sheets, m_unit, UNIT_WHOLE), unitBefore);
    EXPECT_NE(TaggedBytes(m_sheets, m_warband, WARBAND_ALONE), warbandBefore);
    Run("sheet:ResetSheet()");
    // The records are restored in place: m_unit and m_warband are still valid and show the old
    // content.
    EXPECT_EQ(TaggedBytes(m_sheets, m_unit, UNIT_WHOLE), unitBefore);
    EXPECT_EQ(TaggedBytes(m_sheets, m_warband, WARBAND_ALONE), warbandBefore);
}

TEST_F(UnitSheetTest, WeaponImagesNeedExactlyOneBoolean)
{
    // The number 1 counts as true in a Lua condition but is not a boolean, so it must not be taken
    // for one.
    Run("p1, s1 = sheet:GetWeaponImages(true); p2, s2 = sheet:GetWeaponImages(false)"
        "; p3, s3 = sheet:GetWeaponImages(1)");
    EXPECT_TRUE(Check("type(p1) == 'string' and p1 ~= '' and s1 == ''"));
    EXPECT_TRUE(Check("type(p2) == 'string' and p2 ~= '' and p2 ~= p1"));
    EXPECT_TRUE(Check("p3 == '' and s3 == ''"));
}

// Pairs a script call on a sheet without a unit with the exact log text it must leave, including
// the line end where there is one.
struct MissingRecordCase
{
    const char* call;
    const char* log;
};

TEST_F(UnitSheetTest, ASheetWithoutRecordLogsEachMethodsText)
{
    const MissingRecordCase cases[] = {
        {"empty:GetUnitInfos()", "GetUnitInfos(datasheet missing)"},
        {"empty:GetSkill(0, 0)", "bad argument for GetSkill(datasheet missing)\n"},
        {"empty:GetStatsInfos()", "GetStatsInfos(datasheet missing)"},
        {"empty:AddStatsPoints(2)", "AddStatsPoints(datasheet missing)"},
        {"empty:GetSkillPoints()", "GetSkillPoints(datasheet missing)"},
        {"empty:GetArmorEquipment()", "GetArmorEquipment(datasheet missing)"},
        {"empty:GetWeaponSlot1Equipment()", "GetWeaponSlot1Equipment(datasheet missing)"},
        {"empty:GetWeaponSlot2Equipment()", "GetWeaponSlot2Equipment(datasheet missing)"},
        {"empty:GetGlyphsInfos(2)", "GetGlyphsInfos(datasheet missing)"},
    };
    // A table is not a unit name, so the constructor logs its complaint but still returns an
    // object, which the calls below then use.
    Run("empty = CLuaUnitSheet({})");
    EXPECT_EQ(NewLog(), "bad argument for CLuaUnitSheet(need DataSheet_Unit name)\n");
    for (const MissingRecordCase& c : cases)
    {
        MarkLog();
        // The "or false" turns nil or a missing result into false, so that the check below has to
        // accept only false and 0. A table would pass through unchanged and fail it.
        Run((std::string("result = ") + c.call + " or false").c_str());
        EXPECT_EQ(NewLog(), c.log) << c.call;
        EXPECT_TRUE(Check("result == false or result == 0")) << c.call;
    }
    MarkLog();
    // These four stay silent without a record, unlike the methods in the table above.
    Run("n = empty:GetNbSkills(); empty:SaveCurrentSheet(); empty:ResetSheet(); empty:Reset()");
    EXPECT_EQ(Number("n"), 0.0);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(UnitSheetTest, AWarbandNameAloneIsNotAUnit)
{
    // Two arguments: the second names the warband and is dropped; a missing unit record leaves the sheet empty.
    Run("other = CLuaUnitSheet('No_Such_Unit', 'CAMP_OfficialWarband.warband')"
        "; o, s, d = other:GetWarbandGlyphs(); upgraded = other:UpgradeSlot1(2) == true and 1 or 0");
    // The count shows that the warband was found although the unit was not; the upgrade fails for
    // want of a unit, whatever the warband holds.
    EXPECT_EQ(Number("o"), 1.0);
    EXPECT_EQ(Number("upgraded"), 0.0);
    // A nil from next means that the dumped table has no entries, so the dump of a sheet carries
    // no state, even for one with both records.
    Run("dumped = next(sheet:dump()) == nil and 1 or 0; named = tostring(sheet)");
    EXPECT_EQ(Number("dumped"), 1.0);
    EXPECT_TRUE(Check("named == 'CLuaUnitSheet'"));
}
}
