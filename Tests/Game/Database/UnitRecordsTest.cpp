/*
 * Builds byte images of a unit and a warband by hand, reads them into sheets and compares what the
 * writers give back. A binary image is a class id and then values in a fixed order without names,
 * while a tagged record is a class id, named fields and a closing 0xFF. Tests make their own
 * Targets first, because references in the images are names that its resolver turns into the
 * addresses of its members. The unit image also fills the unit inside the warband, so a change to
 * its values must be carried into the tagged image and the field checks.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

// Classes to be written whole when they are met as a reference or nested record: 21 is the
// warband, 20 the unit, 17 the skill evolution, 16 the evolution step and 15 the glyph slot, as
// the images below show. A class outside the list, such as the armor, is written as its name and
// an int32 0.
const ClassIdFilter WARBAND_SAVE = {{21, true}, {20, true}, {17, true}, {16, true}, {15, true}};

// The sheets that the images name, with a resolver that finds them. Tests compare pointers in a
// unit with the addresses of these members, so the object must stay in place while a sheet read
// through it is in use.
struct Targets
{
    Targets()
    {
        resolver.Add(plate, "plate.armor");
        resolver.Add(sword, "sword.weapon");
        resolver.Add(bow, "bow.weapon");
        resolver.Add(strike, "strike.skill");
        resolver.Add(tier1, "tier1.skillevo");
        resolver.Add(fire, "fire.glyph");
        resolver.Add(red, "red.armycolor");
        resolver.Add(hit, "hit.sound");
        resolver.Add(death, "death.sound");
        resolver.Add(codex, "knight.codexunit");
        // The image stores the keys and the unit shows these texts, so "unit.name" reads as
        // "Knight". The keys with the "_new" suffix used by the reload test have no entry here.
        resolver.m_texts["unit.name"] = "Knight";
        resolver.m_texts["unit.label"] = "Sir Knight";
        // The skill evolution needs contents of its own because the save filter lists class 17:
        // its record appears in the saved unit with UnlockLvl 3, Internal_UnlockIndex 1 and one
        // skill.
        tier1.m_unlockLvl = 3;
        tier1.m_internalUnlockIndex = 1;
        tier1.m_skills.InsertAt(0, &strike);
    }
    FakeResolver resolver;
    DataSheet_Armor plate;
    DataSheet_Weapon sword;
    DataSheet_Weapon bow;
    DataSheet_Skill strike;
    DataSheet_SkillEvolution tier1;
    DataSheet_Glyph fire;
    DataSheet_ArmyColor red;
    DataSheet_Sound hit;
    DataSheet_Sound death;
    DataSheet_CodexUnit codex;
};

// Binary fields of one present evolution step: presence word, Label, LeftSkill, RightSkill, State, then the
// glyph slot as a nested record (presence word, Glyph, GlyphCat).
Bytes EvoBinary(const std::string& label, std::int32_t state, std::int32_t glyphCat)
{
    // The skill and the glyph are fixed to names that Targets registers, and the empty RightSkill
    // reads as null. Steps differ by label, state and glyphCat alone, so tests tell them apart by
    // those three.
    return Cat({I32(1), Str(label), Str("strike.skill"), Str(""), I32(state), I32(1), Str("fire.glyph"),
                I32(glyphCat)});
}

// The 76 fields of a unit. suffix changes every text; level and life stand for the changed numbers; armorEvo is
// the whole ArmorEvolution list.
Bytes UnitBinary(const std::string& suffix, std::int32_t level, float life, const Bytes& armorEvo)
{
    // The leading 20 is the class id and not one of the 76 fields. Nothing in this form names a
    // field, so order and width are the whole contract: one value too many or too few shifts all
    // that follow. The runs 10 to 16, 20 to 26 and 30 to 36 give each attribute its own number, so
    // that two swapped fields show up. A list starts with its count.
    return Cat({I32(20),
                // Race, Name, LabelName, Class, ExtraString1
                I32(2), Str("unit.name" + suffix), Str("unit.label" + suffix), Str("Class" + suffix),
                Str("extra1" + suffix),
                // Role, CompetenceType, Level, Playing, XP, XPWeight, CharacPoints, SkillPoints
                I32(1), I32(2), I32(level), I32(1), F32(150.0f), F32(1.5f), I32(4), I32(5),
                // Charac_Force .. Charac_Bravery
                I32(10), I32(11), I32(12), I32(13), I32(14), I32(15), I32(16),
                // Major_Force .. Major_Bravery
                I32(1), I32(0), I32(1), I32(0), I32(1), I32(0), I32(1),
                // GivenPoints, Force .. Bravery
                I32(20), I32(21), I32(22), I32(23), I32(24), I32(25), I32(26),
                // CostLimit, Force .. Bravery
                I32(30), I32(31), I32(32), I32(33), I32(34), I32(35), I32(36),
                // Life, LifeMulti, Stamina, StaminaMulti, Mana, ManaMulti, Faith, FaithMulti
                F32(life), F32(10.0f), F32(50.0f), F32(2.0f), F32(40.0f), F32(4.0f), F32(30.0f), F32(3.0f),
                // Armor, FirstSlotType, FirstSlotPrimary, FirstSlotSecondary
                Str("plate.armor"), I32(1), Str("sword.weapon"), Str(""),
                // SecondSlotType, SecondSlotPrimary, SecondSlotSecondary
                I32(2), Str("bow.weapon"), Str("sword.weapon"),
                // ArmorEvolution, Slot1Evolution, Slot2Evolution
                armorEvo, I32(0), Cat({I32(1), EvoBinary("slot2", 1, 3)}),
                // Skills (a none entry at the end), SkillEvo
                Cat({I32(2), Str("strike.skill"), Str("")}), Cat({I32(1), Str("tier1.skillevo")}),
                // Model, Radius, Scale, Avatar, Color, ExtraString2
                Str("knight" + suffix), F32(0.5f), F32(1.25f), Str("knight" + suffix + ".png"), Str("red.armycolor"),
                Str("extra2" + suffix),
                // Hit, Death, Agony, Interjection, Attack Sfx, CodexUnit
                Str("hit.sound"), Str("death.sound"), Str(""), Str(""), Str("hit.sound"), Str("knight.codexunit"),
                // DeathStat, AgonyStat, BattleTimeStat
                Str("stat.death" + suffix), Str("stat.agony" + suffix), Str("stat.time" + suffix)});
}

// A count of 1 and one step with State 2 and GlyphCat 2. The Slot2Evolution step in UnitBinary has
// State 1 and GlyphCat 3, so a mix-up of the two lists is seen.
const Bytes ONE_ARMOR_EVO = Cat({I32(1), EvoBinary("evo1", 2, 2)});

// A name-only reference under the save filter: the name, then int32 0 for the filtered record.
Bytes ByName(const std::string& name)
{
    // This holds for a name that is not empty. A null reference is Str("") alone, with no int32
    // after it, which is why the images below never use ByName for an empty name.
    return Cat({Str(name), I32(0)});
}

// One evolution step as a whole tagged record under the save filter, its glyph slot whole.
Bytes EvoTagged(std::int32_t state, std::int32_t glyphCat)
{
    // The label is absent because the tagged form does not carry it. The inner 0xFF ends the glyph
    // slot and the outer one ends the step; without the inner one the slot would run on into the
    // step's own end.
    return Cat({I32(16), Tag("LeftSkill", ByName("strike.skill")), Tag("RightSkill", Str("")),
                Tag("State", I32(state)),
                Tag("Glyph", Cat({I32(15), Tag("Glyph", ByName("fire.glyph")), Tag("GlyphCat", I32(glyphCat)),
                                  {0xFF}})),
                {0xFF}});
}

// The 66 tagged fields of the unit read from UnitBinary("", level, 100, ONE_ARMOR_EVO), under the save filter.
Bytes UnitTagged(std::int32_t level)
{
    // Ten of the 76 binary fields are missing here, and all ten are texts: Name, LabelName, Class,
    // the two extra strings, Model, Avatar and the three stat names. SkillEvo holds a name
    // followed by a whole class 17 record, because the filter lists 17, while Skills holds names
    // with int32 0 and ends in an empty name for the none entry.
    return Cat({I32(20), Tag("Race", I32(2)), Tag("Role", I32(1)), Tag("CompetenceType", I32(2)),
                Tag("Level", I32(level)), Tag("Playing", I32(1)), Tag("XP", F32(150.0f)),
                Tag("XPWeight", F32(1.5f)), Tag("CharacPoints", I32(4)), Tag("SkillPoints", I32(5)),
                Tag("Charac_Force", I32(10)), Tag("Charac_Constitution", I32(11)), Tag("Charac_Agility", I32(12)),
                Tag("Charac_Vivacity", I32(13)), Tag("Charac_Intelligence", I32(14)), Tag("Charac_Wisdom", I32(15)),
                Tag("Charac_Bravery", I32(16)), Tag("Major_Force", I32(1)), Tag("Major_Constitution", I32(0)),
                Tag("Major_Agility", I32(1)), Tag("Major_Vivacity", I32(0)), Tag("Major_Intelligence", I32(1)),
                Tag("Major_Wisdom", I32(0)), Tag("Major_Bravery", I32(1)), Tag("Charac_ForceGivenPoints", I32(20)),
                Tag("Charac_ConstitutionGivenPoints", I32(21)), Tag("Charac_AgilityGivenPoints", I32(22)),
                Tag("Charac_VivacityGivenPoints", I32(23)), Tag("Charac_IntelligenceGivenPoints", I32(24)),
                Tag("Charac_WisdomGivenPoints", I32(25)), Tag("Charac_BraveryGivenPoints", I32(26)),
                Tag("Charac_ForceCostLimit", I32(30)), Tag("Charac_ConstitutionCostLimit", I32(31)),
                Tag("Charac_AgilityCostLimit", I32(32)), Tag("Charac_VivacityCostLimit", I32(33)),
                Tag("Charac_IntelligenceCostLimit", I32(34)), Tag("Charac_WisdomCostLimit", I32(35)),
                Tag("Charac_BraveryCostLimit", I32(36)), Tag("Life", F32(100.0f)), Tag("LifeMulti", F32(10.0f)),
                Tag("Stamina", F32(50.0f)), Tag("StaminaMulti", F32(2.0f)), Tag("Mana", F32(40.0f)),
                Tag("ManaMulti", F32(4.0f)), Tag("Faith", F32(30.0f)), Tag("FaithMulti", F32(3.0f)),
                Tag("Armor", ByName("plate.armor")), Tag("FirstSlotType", I32(1)),
                Tag("FirstSlotPrimary", ByName("sword.weapon")), Tag("FirstSlotSecondary", Str("")),
                Tag("SecondSlotType", I32(2)), Tag("SecondSlotPrimary", ByName("bow.weapon")),
                Tag("SecondSlotSecondary", ByName("sword.weapon")),
                Tag("ArmorEvolution", Cat({I32(1), EvoTagged(2, 2)})), Tag("Slot1Evolution", I32(0)),
                Tag("Slot2Evolution", Cat({I32(1), EvoTagged(1, 3)})),
                Tag("Skills", Cat({I32(2), ByName("strike.skill"), Str("")})),
                Tag("SkillEvo", Cat({I32(1), Str("tier1.skillevo"), I32(17), Tag("UnlockLvl", I32(3)),
                                     Tag("Internal_UnlockIndex", I32(1)),
                                     Tag("Skills", Cat({I32(1), ByName("strike.skill")})), {0xFF}})),
                Tag("Radius", F32(0.5f)), Tag("Scale", F32(1.25f)), Tag("Color", ByName("red.armycolor")),
                Tag("Hit Sfx", ByName("hit.sound")), Tag("Death Sfx", ByName("death.sound")),
                Tag("Agony Sfx", Str("")), Tag("Interjection Sfx", Str("")), Tag("Attack Sfx", ByName("hit.sound")),
                Tag("CodexUnit", ByName("knight.codexunit")), {0xFF}});
}

// Succeeds only when the read reports success, the reader has not failed and no byte is left. The
// last check catches a field read with the wrong width even if the values before it look right.
// The reader is asked after the read because && works from left to right.
bool ReadUnit(Targets& t, DataSheet_Unit& unit, const Bytes& image)
{
    DataSheetReadArraySerializer reader(image);
    return ReadBinary(t.resolver, reader, &unit, 1, false) && !reader.HasFailed() && reader.Remaining() == 0;
}

// Reads the full image, checks the fields one by one and then writes the unit again. The field
// checks name the culprit when a value lands in the wrong member; the byte comparison at the end
// also covers fields without a check of their own, such as m_mana.
TEST(UnitRecords, UnitBinaryImageReadsEveryFieldAndWritesBackTheSameBytes)
{
    const Bytes image = UnitBinary("", 3, 100.0f, ONE_ARMOR_EVO);
    Targets t;
    DataSheet_Unit unit;
    ASSERT_TRUE(ReadUnit(t, unit, image));
    EXPECT_EQ(unit.m_race, 2);
    EXPECT_STREQ(unit.m_name.text, "Knight");
    EXPECT_STREQ(unit.m_labelName.text, "Sir Knight");
    EXPECT_STREQ(unit.m_class.get(), "Class");
    EXPECT_STREQ(unit.m_extraString1.get(), "extra1");
    EXPECT_EQ(unit.m_role, 1);
    EXPECT_EQ(unit.m_competenceType, 2);
    EXPECT_EQ(unit.m_level, 3);
    EXPECT_TRUE(unit.m_playing);
    EXPECT_EQ(unit.m_xp, 150.0f);
    EXPECT_EQ(unit.m_xpWeight, 1.5f);
    EXPECT_EQ(unit.m_characPoints, 4);
    EXPECT_EQ(unit.m_skillPoints, 5);
    EXPECT_EQ(unit.m_characForce, 10);
    EXPECT_EQ(unit.m_characBravery, 16);
    EXPECT_TRUE(unit.m_majorForce);
    EXPECT_FALSE(unit.m_majorConstitution);
    EXPECT_TRUE(unit.m_majorBravery);
    EXPECT_EQ(unit.m_characForceGivenPoints, 20);
    EXPECT_EQ(unit.m_characBraveryGivenPoints, 26);
    EXPECT_EQ(unit.m_characForceCostLimit, 30);
    EXPECT_EQ(unit.m_characBraveryCostLimit, 36);
    EXPECT_EQ(unit.m_life, 100.0f);
    EXPECT_EQ(unit.m_staminaMulti, 2.0f);
    EXPECT_EQ(unit.m_faithMulti, 3.0f);
    EXPECT_EQ(unit.m_armor, &t.plate);
    EXPECT_EQ(unit.m_firstSlotPrimary, &t.sword);
    EXPECT_EQ(unit.m_firstSlotSecondary, nullptr);
    EXPECT_EQ(unit.m_secondSlotType, 2);
    EXPECT_EQ(unit.m_secondSlotPrimary, &t.bow);
    EXPECT_EQ(unit.m_secondSlotSecondary, &t.sword);
    // A fatal check, because At(0) below needs the step to exist. The same guard stands before the
    // other lists.
    ASSERT_EQ(unit.m_armorEvolution.Num(), 1u);
    const DataSheet_EquipmentEvo& evo = unit.m_armorEvolution.At(0);
    EXPECT_EQ(evo.GetClassId(), DataSheet_EquipmentEvo::CLASS_ID);
    EXPECT_STREQ(evo.m_label.get(), "evo1");
    EXPECT_EQ(evo.m_leftSkill, &t.strike);
    EXPECT_EQ(evo.m_rightSkill, nullptr);
    EXPECT_EQ(evo.m_state, 2);
    EXPECT_EQ(evo.m_glyph.m_glyph, &t.fire);
    EXPECT_EQ(evo.m_glyph.m_glyphCat, 2);
    EXPECT_EQ(unit.m_slot1Evolution.Num(), 0u);
    ASSERT_EQ(unit.m_slot2Evolution.Num(), 1u);
    EXPECT_EQ(unit.m_slot2Evolution.At(0).m_glyph.m_glyphCat, 3);
    // The empty name at the end of the list still counts as an entry, so the count is 2 and the
    // second entry is null. Dropping it would change the count that is written back.
    ASSERT_EQ(unit.m_skills.Count(), 2u);
    EXPECT_EQ(unit.m_skills.At(0), &t.strike);
    EXPECT_EQ(unit.m_skills.At(1), nullptr);
    ASSERT_EQ(unit.m_skillEvo.Count(), 1u);
    EXPECT_EQ(unit.m_skillEvo.At(0), &t.tier1);
    EXPECT_STREQ(unit.m_model.get(), "knight");
    EXPECT_EQ(unit.m_radius, 0.5f);
    EXPECT_EQ(unit.m_scale, 1.25f);
    EXPECT_STREQ(unit.m_avatar.get(), "knight.png");
    EXPECT_EQ(unit.m_color, &t.red);
    EXPECT_STREQ(unit.m_extraString2.get(), "extra2");
    EXPECT_EQ(unit.m_hitSfx, &t.hit);
    EXPECT_EQ(unit.m_deathSfx, &t.death);
    EXPECT_EQ(unit.m_agonySfx, nullptr);
    EXPECT_EQ(unit.m_attackSfx, &t.hit);
    EXPECT_EQ(unit.m_codexUnit, &t.codex);
    EXPECT_STREQ(unit.m_deathStat.get(), "stat.death");
    EXPECT_STREQ(unit.m_battleTimeStat.get(), "stat.time");

    // Equality with the source image means that the unit gives back the key "unit.name" and not
    // the text "Knight", and that null references become empty names again.
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    ASSERT_TRUE(WriteBinary(writer, unit));
    EXPECT_EQ(Written(array), image);
}

TEST(UnitRecords, BinaryEvolutionListOfAbsentStepsIsEmptyAndTheNextFieldReads)
{
    Targets t;
    DataSheet_Unit unit;
    // Count 3 is followed by three presence words of 0, which have no fields behind them. Each
    // word must still be consumed: if one were left, Slot1Evolution would take it as its count and
    // the rest would shift. The single step in Slot2Evolution and the empty remainder in ReadUnit
    // show that the position is right.
    ASSERT_TRUE(ReadUnit(t, unit, UnitBinary("", 3, 100.0f, Cat({I32(3), I32(0), I32(0), I32(0)}))));
    EXPECT_EQ(unit.m_armorEvolution.Num(), 0u);
    EXPECT_EQ(unit.m_slot1Evolution.Num(), 0u);
    EXPECT_EQ(unit.m_slot2Evolution.Num(), 1u);
}

TEST(UnitRecords, MajorFlagStoredAsTwoReadsFalse)
{
    Bytes image = UnitBinary("", 3, 100.0f, ONE_ARMOR_EVO);
    // Major_Force follows the class id and 19 fields of fixed or known size.
    const std::size_t offset = 4 + 4 + Str("unit.name").size() + Str("unit.label").size() + Str("Class").size() +
                               Str("extra1").size() + 15 * 4;
    // Checks the offset before the image is patched. It adds the class id, Race, the four texts
    // and 15 numbers, which are the eight from Role to SkillPoints and the seven Charac values.
    // One field earlier the word would be 16 and one later it would be 0, so a shifted layout
    // stops the test here.
    ASSERT_EQ(Bytes(image.begin() + offset, image.begin() + offset + 4), I32(1));
    // With the low byte first this turns the stored 1 into 2. The flag then reads false, so a
    // reader that took any nonzero value as true would break this rule.
    image[offset] = 2;
    Targets t;
    DataSheet_Unit unit;
    ASSERT_TRUE(ReadUnit(t, unit, image));
    EXPECT_FALSE(unit.m_majorForce);
    EXPECT_FALSE(unit.m_majorConstitution);
    // The neighbours keep their stored 0 and 1, so the odd value affects its own flag and does not
    // move the position.
    EXPECT_TRUE(unit.m_majorAgility);
}

// A binary read over a filled unit treats its fields in two ways: texts keep the values they had,
// while numbers come from the new image. The sheets that the image names are reloaded as well.
TEST(UnitRecords, ReloadKeepsTextsTakesNumbersAndReloadsEveryReference)
{
    Targets t;
    DataSheet_Unit unit;
    ASSERT_TRUE(ReadUnit(t, unit, UnitBinary("", 3, 100.0f, ONE_ARMOR_EVO)));
    // The unit is cached under 7, the same id that is handed to ReadBinaryInto below.
    t.resolver.CacheSheet(7, unit);
    // Differs from the first image in the unit's texts, in the level (3 to 5) and life (100 to
    // 250), and in the armor step: label "evo1" to "other", State 2 to 1 and GlyphCat 2 to 4.
    const Bytes changed = UnitBinary("_new", 5, 250.0f, Cat({I32(1), EvoBinary("other", 1, 4)}));
    DataSheetReadArraySerializer reader(changed);
    VisitedSheets visited;
    ASSERT_TRUE(ReadBinaryInto(t.resolver, reader, &unit, 7, visited));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_STREQ(unit.m_name.text, "Knight");
    EXPECT_STREQ(unit.m_class.get(), "Class");
    EXPECT_STREQ(unit.m_model.get(), "knight");
    EXPECT_STREQ(unit.m_battleTimeStat.get(), "stat.time");
    EXPECT_EQ(unit.m_level, 5);
    EXPECT_EQ(unit.m_life, 250.0f);
    // The step obeys the same split as the unit. Its count stays 1, the label is still "evo1", and
    // State and GlyphCat are the new 1 and 4, so the step was read over and not added a second
    // time.
    ASSERT_EQ(unit.m_armorEvolution.Num(), 1u);
    EXPECT_STREQ(unit.m_armorEvolution.At(0).m_label.get(), "evo1");
    EXPECT_EQ(unit.m_armorEvolution.At(0).m_state, 1);
    EXPECT_EQ(unit.m_armorEvolution.At(0).m_glyph.m_glyphCat, 4);
    const auto& list = t.resolver.m_reloaded;
    // Looks a sheet up by address, so neither the order of the reloads nor a repeated one matters.
    // The hit sound, for example, is named by two fields of the unit.
    auto reloaded = [&](const CDataSheet& sheet) { return std::find(list.begin(), list.end(), &sheet) != list.end(); };
    // The glyph is named only inside the evolution steps, so finding it shows that references in
    // nested records are reloaded too.
    for (const CDataSheet* sheet : std::initializer_list<const CDataSheet*>{
             &t.plate, &t.sword, &t.bow, &t.strike, &t.tier1, &t.red, &t.hit, &t.death, &t.codex, &t.fire})
    {
        SCOPED_TRACE(sheet->GetName());
        EXPECT_TRUE(reloaded(*sheet));
    }
}

// Prepares a warband with one unit. The unit comes from the binary image and the warband's own
// fields are set by hand. The result is the given band, or null when the image cannot be read. The
// resolver then hands out the address of knight, so that object must outlive the reads that name
// it. The support glyphs stay empty on purpose of the expected image, which has count 0 there.
DataSheet_WarBand* ReadWarBand(Targets& t, DataSheet_WarBand& band, DataSheet_Unit& knight)
{
    const Bytes image = UnitBinary("", 3, 100.0f, ONE_ARMOR_EVO);  // the reader only views it
    DataSheetReadArraySerializer reader(image);
    if (!ReadBinary(t.resolver, reader, &knight, 1, false))
        return nullptr;
    t.resolver.Add(knight, "knight.unit");
    band.m_race = 1;
    band.m_gold = 500;
    band.m_units.InsertAt(0, &knight);
    band.m_armorBook = 3;
    band.m_weaponBook = 4;
    band.m_armyColor = &t.red;
    band.m_offensiveGlyphs.InsertAt(0, 1);
    band.m_offensiveGlyphs.InsertAt(1, 0);
    band.m_defensiveGlyphs.InsertAt(0, 7);
    return &band;
}

// What the save filter makes of the prepared warband. The unit entry is its name followed by its
// whole record, while the color has only its name and int32 0. The 0 in OffensiveGlyphs is a value
// of the list and not a missing entry, so its count is 2.
const Bytes SAVED_WARBAND = Cat({I32(21), Tag("Race", I32(1)), Tag("Gold", I32(500)),
                                 Tag("Units", Cat({I32(1), Str("knight.unit"), UnitTagged(3)})),
                                 Tag("ArmorBook", I32(3)), Tag("WeaponBook", I32(4)),
                                 Tag("Army Color", ByName("red.armycolor")),
                                 Tag("OffensiveGlyphs", Cat({I32(2), I32(1), I32(0)})), Tag("SupportGlyphs", I32(0)),
                                 Tag("DefensiveGlyphs", Cat({I32(1), I32(7)})), {0xFF}});

TEST(UnitRecords, SavedWarBandCarriesItsUnitWholeAndReadsBackIntoTheCachedUnit)
{
    Targets t;
    DataSheet_WarBand band;
    DataSheet_Unit knight;
    ASSERT_NE(ReadWarBand(t, band, knight), nullptr);
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    ASSERT_TRUE(WriteTagged(&band, writer, WARBAND_SAVE));
    EXPECT_EQ(Written(array), SAVED_WARBAND);

    // Back over a changed warband and unit: the stream's values return, in the very cached unit.
    band.m_gold = 1;
    // The edits that follow cover several kinds of damage: lists emptied, a list given an extra
    // value, numbers changed and a nested reference set to null. Each differs from the saved
    // stream, so a field that the read skipped would keep its edit and fail below. The armor step
    // itself stays, because its saved values are read over it.
    band.m_units.Clear();
    band.m_supportGlyphs.InsertAt(0, 9);
    knight.m_level = 9;
    knight.m_armorEvolution.At(0).m_state = 1;
    knight.m_armorEvolution.At(0).m_glyph.m_glyph = nullptr;
    knight.m_skills.Clear();
    DataSheetReadArraySerializer reader(SAVED_WARBAND);
    ASSERT_TRUE(ReadTagged(t.resolver, &band, reader));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(band.m_gold, 500);
    ASSERT_EQ(band.m_units.Count(), 1u);
    // The name "knight.unit" resolves to the existing object and the record is read into it. Other
    // holders of this pointer therefore see the restored values.
    EXPECT_EQ(band.m_units.At(0), &knight);
    // A stored count of 0 empties the list, so the 9 added above is gone.
    EXPECT_EQ(band.m_supportGlyphs.Count(), 0u);
    EXPECT_EQ(band.m_armyColor, &t.red);
    EXPECT_EQ(knight.m_level, 3);
    EXPECT_EQ(knight.m_armorEvolution.At(0).m_state, 2);
    EXPECT_EQ(knight.m_armorEvolution.At(0).m_glyph.m_glyph, &t.fire);
    ASSERT_EQ(knight.m_skills.Count(), 2u);
    EXPECT_EQ(knight.m_skills.At(0), &t.strike);
    EXPECT_EQ(knight.m_skills.At(1), nullptr);
}

// A unit with five armour steps, told apart by State 10..14 and GlyphCat 20..24.
void AddSteps(DataSheet_Unit& unit, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
    {
        // The index goes into both numbers, so a step is still known after the list was trimmed:
        // step 1 carries 11 and 21.
        DataSheet_EquipmentEvo* step = unit.m_armorEvolution.AppendNew();
        step->m_state = 10 + i;
        step->m_glyph.m_glyphCat = 20 + i;
    }
}

TEST(UnitRecords, TaggedEvolutionCountTrimsOrKeepsStepsAndReadsOverTheFirst)
{
    // Three stored steps: the first carries a State, the second is filtered out, the third carries nothing.
    const Bytes threeSteps = Cat({I32(3), I32(16), Tag("State", I32(2)), {0xFF}, I32(0), I32(16), {0xFF}});
    // The list to read over five steps, and the State expected in each step that is left.
    struct Case
    {
        const char* name;
        Bytes list;
        std::vector<std::int32_t> states;
    };
    // In the second case step 0 takes State 2 over its 10. Step 1 has int32 0 where a record would
    // start and keeps 11, and step 2 has a record that ends at once and keeps 12. Steps 3 and 4
    // lie beyond the count of 3 and are deleted.
    const Case cases[] = {
        {"CountZeroDeletesEveryStep", I32(0), {}},
        {"CountThreeOverFive", threeSteps, {2, 11, 12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Targets t;
        DataSheet_Unit unit;
        AddSteps(unit, 5);
        // Radius follows the list so that its value 2 proves the list used exactly its own bytes,
        // also where a step is filtered out or empty.
        const Bytes stream = Cat({I32(20), Tag("ArmorEvolution", c.list), Tag("Radius", F32(2.0f)), {0xFF}});
        DataSheetReadArraySerializer reader(stream);
        ASSERT_TRUE(ReadTagged(t.resolver, &unit, reader));
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        ASSERT_EQ(unit.m_armorEvolution.Num(), c.states.size());
        for (std::uint32_t i = 0; i < c.states.size(); ++i)
        {
            EXPECT_EQ(unit.m_armorEvolution.At(i).m_state, c.states[i]);
            // GlyphCat is in none of the stored steps. Finding 20, 21 and 22 shows that the first
            // steps were kept and read over, not replaced by new ones.
            EXPECT_EQ(unit.m_armorEvolution.At(i).m_glyph.m_glyphCat, 20 + static_cast<std::int32_t>(i));
        }
        EXPECT_EQ(unit.m_radius, 2.0f);
    }
}

TEST(UnitRecords, FilterWithoutStepsWritesEachAsZeroAndReadingBackLeavesThemAlone)
{
    Targets t;
    DataSheet_Unit unit;
    ASSERT_TRUE(ReadUnit(t, unit, UnitBinary("", 3, 100.0f, ONE_ARMOR_EVO)));
    GrowableByteArray array;
    DataSheetWriteArraySerializer writer(&array);
    // Class 16 is missing from this filter. Listing 15 does not help the glyph slots, because they
    // sit inside the steps and are left out with them.
    ASSERT_TRUE(WriteTagged(&unit, writer, {{20, true}, {15, true}}));
    const Bytes written = Written(array);
    // The count is still written, with int32 0 for the step. This keeps the list length, so that
    // reading it back does not delete the step.
    EXPECT_TRUE(Contains(written, Tag("ArmorEvolution", Cat({I32(1), I32(0)}))));
    EXPECT_TRUE(Contains(written, Tag("Slot2Evolution", Cat({I32(1), I32(0)}))));
    // The two edits separate the cases: the level is in the stream and returns to 3, while the
    // step is not and keeps State 7.
    unit.m_armorEvolution.At(0).m_state = 7;
    unit.m_level = 8;
    DataSheetReadArraySerializer reader(written);
    ASSERT_TRUE(ReadTagged(t.resolver, &unit, reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(unit.m_armorEvolution.Num(), 1u);
    EXPECT_EQ(unit.m_armorEvolution.At(0).m_state, 7);
    EXPECT_EQ(unit.m_armorEvolution.At(0).m_glyph.m_glyph, &t.fire);
    EXPECT_EQ(unit.m_level, 3);
}

TEST(UnitRecords, TaggedSkillsKeepANoneEntryForAnEmptyNameInTheMiddle)
{
    Targets t;
    DataSheet_Unit unit;
    // The empty name has no int32 behind it but the other two names do, so the reader must treat
    // them differently to stay in place. The null keeps its position between two entries for the
    // same skill, which are not merged.
    const Bytes stream = Cat({I32(20), Tag("Skills", Cat({I32(3), ByName("strike.skill"), Str(""),
                                                          ByName("strike.skill")})),
                              Tag("Radius", F32(3.0f)), {0xFF}});
    DataSheetReadArraySerializer reader(stream);
    ASSERT_TRUE(ReadTagged(t.resolver, &unit, reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(unit.m_skills.Count(), 3u);
    EXPECT_EQ(unit.m_skills.At(0), &t.strike);
    EXPECT_EQ(unit.m_skills.At(1), nullptr);
    EXPECT_EQ(unit.m_skills.At(2), &t.strike);
    EXPECT_EQ(unit.m_radius, 3.0f);
}
}
