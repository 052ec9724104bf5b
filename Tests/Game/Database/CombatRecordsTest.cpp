/*
 * Checks weapon and effect records against complete binary images and tagged streams, in both
 * directions. Targets registers the records that the images refer to by name, so a reference that
 * was read can be compared with the address of a known object. The binary tests read an image,
 * check the fields and expect the write to give back the same bytes. The tagged tests cover null
 * and unknown references, lists that are too long, filtered classes and unmatched names, and
 * mostly check that the reader is still in step afterwards.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

// Records the weapon and effect images refer to, by the names the images use.
struct Targets
{
    // Runs after the members below are constructed, so they can be registered here. Only eff.name
    // gets a text; eff.desc is left without one, and the effect test expects the placeholder text
    // for it.
    Targets()
    {
        resolver.Add(arrow, "arrow.proj");
        resolver.Add(hitFx, "hit.fx");
        resolver.Add(hitSfx, "hit.sfx");
        resolver.Add(whoosh, "whoosh.sfx");
        resolver.Add(slash, "slash.skill");
        resolver.Add(child, "child.eff");
        resolver.m_texts["eff.name"] = "Fire";
    }
    // Reads resolve names to the addresses of the records below. Tests declare their Targets
    // before the weapon or effect that will point into it, so the pointers stay valid for as long
    // as they are used.
    FakeResolver resolver;
    DataSheet_Projectile arrow;
    DataSheet_Fx hitFx;
    DataSheet_Sound hitSfx;
    DataSheet_Sound whoosh;
    DataSheet_Skill slash;
    DataSheet_Effect child;
};

// Nine different values in the order edge, blunt, pierce, fire, ice, lightning, darkness, nature,
// poison, so two swapped fields cannot go unnoticed. It must be defined before WEAPON_IMAGE, which
// copies it during static initialization.
const Bytes MODIFIERS = Cat({F32(0.5f), F32(1.0f), F32(1.5f), F32(2.0f), F32(2.5f), F32(3.0f), F32(3.5f), F32(4.0f),
                             F32(4.5f)});

// The 28 fields of a weapon, in the order of the record's table.
const Bytes WEAPON_IMAGE = Cat({I32(8), Str("Sword"), I32(3), F32(1.5f), I32(12), F32(0.75f), F32(0.25f), I32(2),
                                I32(4), I32(5), Str("arrow.proj"), MODIFIERS, Str("sword"),
                                Cat({I32(2), Str("hit.fx"), Str("")}), Str("hit.sfx"), Str("sword.png"),
                                Cat({I32(1), Str("slash.skill")}), I32(30), F32(2.5f), Str(""), Str("whoosh.sfx")});

TEST(CombatRecords, WeaponBinaryImageReadsEveryFieldAndWritesBackTheSameBytes)
{
    Targets t;
    DataSheet_Weapon weapon;
    DataSheetReadArraySerializer reader(WEAPON_IMAGE);
    ASSERT_TRUE(ReadBinary(t.resolver, reader, &weapon, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_STREQ(weapon.m_label.get(), "Sword");
    EXPECT_EQ(weapon.m_weaponType, 3);
    EXPECT_EQ(weapon.m_range, 1.5f);
    EXPECT_EQ(weapon.m_damage, 12);
    EXPECT_EQ(weapon.m_attackSpeed, 0.75f);
    EXPECT_EQ(weapon.m_accuracy, 0.25f);
    EXPECT_EQ(weapon.m_weaponCat, 2);
    EXPECT_EQ(weapon.m_damageType, 4);
    EXPECT_EQ(weapon.m_linkedCharac, 5);
    EXPECT_EQ(weapon.m_projectile, &t.arrow);
    EXPECT_EQ(weapon.m_edgeArmorModifier, 0.5f);
    EXPECT_EQ(weapon.m_fireArmorModifier, 2.0f);
    EXPECT_EQ(weapon.m_poisonArmorModifier, 4.5f);
    EXPECT_STREQ(weapon.m_model.get(), "sword");
    ASSERT_EQ(weapon.m_hitFxs.Count(), 2u);  // the none element stays
    EXPECT_EQ(weapon.m_hitFxs.At(0), &t.hitFx);
    // The empty name in the list reads as null and still takes up a slot. Dropping it would change
    // the count from 2 to 1 when the weapon is written back.
    EXPECT_EQ(weapon.m_hitFxs.At(1), nullptr);
    EXPECT_EQ(weapon.m_hitSfx, &t.hitSfx);
    EXPECT_STREQ(weapon.m_icon.get(), "sword.png");
    ASSERT_EQ(weapon.m_skills.Count(), 1u);
    EXPECT_EQ(weapon.m_skills.At(0), &t.slash);
    EXPECT_EQ(weapon.m_launchProbaPercent, 30);
    EXPECT_EQ(weapon.m_cooldown, 2.5f);
    // An empty name stands for no record, and a null pointer is written as an empty name again,
    // which the byte comparison below depends on.
    EXPECT_EQ(weapon.m_gem, nullptr);
    EXPECT_EQ(weapon.m_whoosh, &t.whoosh);

    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    ASSERT_TRUE(WriteBinary(writer, weapon));
    EXPECT_EQ(Written(out), WEAPON_IMAGE);
}

TEST(CombatRecords, TaggedWeaponWithNullProjectileHasTheEmptyNameAndTheNextMarkerAtOnce)
{
    Targets t;
    DataSheet_Weapon weapon;
    DataSheetReadArraySerializer reader(WEAPON_IMAGE);
    ASSERT_TRUE(ReadBinary(t.resolver, reader, &weapon, 1, false));
    // Gives the tagged write a null single reference next to resolved ones such as Hit Sfx.
    weapon.m_projectile = nullptr;

    // Only class 8 passes, so every referenced record is a lone int32 0 after its name.
    const Bytes golden = Cat({I32(8), Tag("WeaponType", I32(3)), Tag("Range", F32(1.5f)), Tag("Damage", I32(12)),
                              Tag("AttackSpeed", F32(0.75f)), Tag("Accuracy", F32(0.25f)), Tag("WeaponCat", I32(2)),
                              Tag("DamageType", I32(4)), Tag("LinkedCharac", I32(5)), Tag("Projectile", Str("")),
                              Tag("EdgeArmorModifier", F32(0.5f)), Tag("BluntArmorModifier", F32(1.0f)),
                              Tag("PierceArmorModifier", F32(1.5f)), Tag("FireArmorModifier", F32(2.0f)),
                              Tag("IceArmorModifier", F32(2.5f)), Tag("LightningArmorModifier", F32(3.0f)),
                              Tag("DarknessArmorModifier", F32(3.5f)), Tag("NatureArmorModifier", F32(4.0f)),
                              Tag("PoisonArmorModifier", F32(4.5f)),
                              Tag("Hit Fxs", Cat({I32(2), Str("hit.fx"), I32(0), Str("")})),
                              Tag("Hit Sfx", Cat({Str("hit.sfx"), I32(0)})),
                              Tag("Skills", Cat({I32(1), Str("slash.skill"), I32(0)})),
                              Tag("LaunchProbaPercent", I32(30)), Tag("Cooldown", F32(2.5f)), Tag("Gem", Str("")),
                              Tag("Whoosh", Cat({Str("whoosh.sfx"), I32(0)})), {0xFF}});
    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    EXPECT_TRUE(WriteTagged(&weapon, writer, {{8, true}}));
    EXPECT_EQ(Written(out), golden);

    DataSheet_Weapon back;
    // Starts out pointing at a record, so the null expected later must come from the empty name in
    // the stream.
    back.m_projectile = &t.arrow;
    DataSheetReadArraySerializer tagged(golden);
    EXPECT_TRUE(ReadTagged(t.resolver, &back, tagged));
    EXPECT_FALSE(tagged.HasFailed());
    EXPECT_EQ(tagged.Remaining(), 0u);
    EXPECT_EQ(back.m_projectile, nullptr);
    EXPECT_EQ(back.m_linkedCharac, 5);
    ASSERT_EQ(back.m_hitFxs.Count(), 2u);
    // The second Hit Fxs element is an empty name with no 0 behind it. A reader that expected one
    // there would take bytes from the next field.
    EXPECT_EQ(back.m_hitFxs.At(1), nullptr);
    EXPECT_EQ(back.m_whoosh, &t.whoosh);
    EXPECT_EQ(back.m_label, nullptr);  // not carried
}

TEST(CombatRecords, OverCapacityTaggedListsAndUnknownNamesLeaveTheStreamInStep)
{
    Targets t;
    // One element more than 512, each a name followed by the 0 of a record that was filtered out.
    Bytes hitFxs = I32(513);
    for (int i = 0; i < 513; ++i)
    {
        const Bytes element = Cat({Str("hit.fx"), I32(0)});
        hitFxs.insert(hitFxs.end(), element.begin(), element.end());
    }
    // An unknown sound followed by the whole record its writer had.
    const Bytes unknownSfx = Cat({Str("gone.sfx"), I32(2), Tag("Volume", F32(0.5f)), {0xFF}});
    const Bytes weaponStream = Cat({I32(8), Tag("Hit Fxs", hitFxs), Tag("Hit Sfx", unknownSfx),
                                    Tag("Skills", I32(0)), Tag("Cooldown", F32(9.0f)), {0xFF}});
    DataSheet_Weapon weapon;
    // The sound and the skill are set beforehand, so the null and the empty list checked later
    // show that the stream replaced them.
    weapon.m_hitSfx = &t.hitSfx;
    weapon.m_skills.InsertAt(0, &t.slash);
    DataSheetReadArraySerializer reader(weaponStream);
    // Receives word that something in the stream could not be kept. Such a loss is reported here
    // while the read itself still succeeds.
    bool dropped = false;
    EXPECT_TRUE(ReadTagged(t.resolver, &weapon, reader, &dropped));
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(weapon.m_hitFxs.Count(), DataSheet_Weapon::MAX_LIST);
    // The name is unknown, so there is no record to read into, but the nested Volume field and its
    // 0xFF must still be consumed for Skills and Cooldown to be found.
    EXPECT_EQ(weapon.m_hitSfx, nullptr);
    EXPECT_EQ(weapon.m_skills.Count(), 0u);
    EXPECT_EQ(weapon.m_cooldown, 9.0f);

    Bytes conditions = I32(257);
    for (int i = 0; i < 257; ++i)
    {
        // Condition i carries effect type i, so the value found at an index tells which stream
        // element landed there.
        const Bytes element = Cat({I32(9), Tag("EffectType", I32(i)), {0xFF}});
        conditions.insert(conditions.end(), element.begin(), element.end());
    }
    // The 0 after the Sfx field belongs to it: it stands for the filtered sound record that
    // follows the name.
    const Bytes inOrder = Cat({I32(10), Tag("EffectConditionArray", conditions), Tag("Sfx", Str("hit.sfx")),
                               I32(0), {0xFF}});
    DataSheet_Effect effect;
    DataSheetReadArraySerializer inOrderReader(inOrder);
    EXPECT_TRUE(ReadTagged(t.resolver, &effect, inOrderReader, &dropped));
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(inOrderReader.HasFailed());
    EXPECT_EQ(inOrderReader.Remaining(), 0u);
    ASSERT_EQ(effect.m_effectConditionArray.Num(), DataSheet_Effect::MAX_CONDITIONS);
    // Index 255 holds the 256th element, so the front of the list was kept in order and the
    // surplus came off the end.
    EXPECT_EQ(effect.m_effectConditionArray.At(255).m_effectType, 255);
    // Sfx follows the long list, so it resolves only if the surplus condition was read off the
    // stream as well.
    EXPECT_EQ(effect.m_sfx, &t.hitSfx);
}

Bytes Condition(std::int32_t effectType, std::int32_t modifierType)
{
    // The leading 1 is the presence word that the binary form puts before a list element; a 0
    // there would have no values after it.
    return Cat({I32(1), I32(effectType), I32(modifierType)});
}

// The 33 fields of an effect; conditions is the whole condition list (count and elements).
Bytes EffectImage(const Bytes& conditions)
{
    // The six flags alternate between 1 and 0, so a shift by one field shows. Of the later zeros,
    // the one after 14 and the one after the conditions are counts of empty lists.
    return Cat({I32(10), Str("eff.name"), Str("eff.desc"), I32(7), I32(3), F32(10.0f), F32(4.0f), F32(0.5f),
                F32(0.25f), I32(1), I32(0), I32(1), I32(0), I32(1), I32(0), I32(3), I32(0), F32(0.5f), F32(2.0f),
                Cat({I32(1), Str("child.eff")}), I32(11), I32(12), I32(13), I32(14), I32(0), I32(15), I32(16),
                I32(17), F32(0.125f), conditions, I32(0), Cat({I32(1), Str("slash.skill")}), Str("hit.fx"),
                Str("hit.sfx")});
}

TEST(CombatRecords, EffectBinaryImageWithTwoConditionsReadsEveryFieldAndWritesBackTheSameBytes)
{
    // Four different numbers, so that mixing up the elements or their two fields is visible: the
    // first condition is 21 and 22, the second 23 and 24.
    const Bytes image = EffectImage(Cat({I32(2), Condition(21, 22), Condition(23, 24)}));
    Targets t;
    DataSheet_Effect effect;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(t.resolver, reader, &effect, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(effect.m_name.key, "eff.name");
    EXPECT_STREQ(effect.m_name.text, "Fire");
    // A key without a text in the resolver gives this fixed text and does not fail the read.
    EXPECT_STREQ(effect.m_desc.text, "*** Unknown Translation ***");
    EXPECT_EQ(effect.m_type, 7);
    EXPECT_EQ(effect.m_category, 3);
    EXPECT_EQ(effect.m_baseValue, 10.0f);
    EXPECT_EQ(effect.m_duration, 4.0f);
    EXPECT_EQ(effect.m_valueBonusPerAlly, 0.5f);
    EXPECT_EQ(effect.m_valueBonusPerEnnemy, 0.25f);
    EXPECT_TRUE(effect.m_criticModifyValue);
    EXPECT_FALSE(effect.m_criticModifyDuration);
    EXPECT_TRUE(effect.m_resistModifyValue);
    EXPECT_FALSE(effect.m_resistModifyDuration);
    EXPECT_TRUE(effect.m_valueInfluencedByCharac);
    EXPECT_FALSE(effect.m_durationInfluencedByCharac);
    EXPECT_EQ(effect.m_division, 3);
    EXPECT_FALSE(effect.m_endLess);
    EXPECT_EQ(effect.m_coefResist, 0.5f);
    EXPECT_EQ(effect.m_coefCritic, 2.0f);
    ASSERT_EQ(effect.m_childEffects.Count(), 1u);
    EXPECT_EQ(effect.m_childEffects.At(0), &t.child);
    EXPECT_EQ(effect.m_modifierType, 11);
    EXPECT_EQ(effect.m_counterMagicCategory, 12);
    EXPECT_EQ(effect.m_skillModifierType, 13);
    EXPECT_EQ(effect.m_skillModifierCategory, 14);
    EXPECT_EQ(effect.m_skillModifiedList.Count(), 0u);
    EXPECT_EQ(effect.m_leechDamageType, 15);
    EXPECT_EQ(effect.m_launcherLeechType, 16);
    EXPECT_EQ(effect.m_targetLeechType, 17);
    EXPECT_EQ(effect.m_leechRate, 0.125f);
    ASSERT_EQ(effect.m_effectConditionArray.Num(), 2u);
    EXPECT_EQ(effect.m_effectConditionArray.At(0).GetClassId(), EffectCondition::CLASS_ID);
    EXPECT_EQ(effect.m_effectConditionArray.At(0).m_effectType, 21);
    EXPECT_EQ(effect.m_effectConditionArray.At(1).m_modifierType, 24);
    EXPECT_EQ(effect.m_consequenceEffects.Count(), 0u);
    ASSERT_EQ(effect.m_addedSkills.Count(), 1u);
    EXPECT_EQ(effect.m_addedSkills.At(0), &t.slash);
    EXPECT_EQ(effect.m_fx, &t.hitFx);
    EXPECT_EQ(effect.m_sfx, &t.hitSfx);

    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    ASSERT_TRUE(WriteBinary(writer, effect));
    EXPECT_EQ(Written(out), image);
}

TEST(CombatRecords, ConditionListWithAllPresenceWordsZeroIsEmptyAndTheNextFieldsRead)
{
    // The count promises three elements but each is absent, so the list takes twelve bytes of
    // zeros after its count and adds nothing.
    const Bytes image = EffectImage(Cat({I32(3), I32(0), I32(0), I32(0)}));
    Targets t;
    DataSheet_Effect effect;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(t.resolver, reader, &effect, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(effect.m_effectConditionArray.Num(), 0u);
    // Added skills and the sound come after the condition list in the image, so finding them
    // proves that exactly three words were skipped.
    ASSERT_EQ(effect.m_addedSkills.Count(), 1u);
    EXPECT_EQ(effect.m_sfx, &t.hitSfx);
}

// Appends to whatever the list already holds and returns the same effect. Condition i gets effect
// type 100 + i and modifier type 200 + i, so for i = 1 the pair is 101 and 201.
DataSheet_Effect& WithConditions(DataSheet_Effect& effect, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
    {
        EffectCondition* condition = effect.m_effectConditionArray.AppendNew();
        condition->m_effectType = 100 + i;
        condition->m_modifierType = 200 + i;
    }
    return effect;
}

TEST(CombatRecords, TaggedConditionCountZeroDeletesEveryCondition)
{
    // A count of 0 is an instruction to empty the list. It differs from a count followed by zero
    // elements, which keeps the conditions that exist.
    const Bytes stream = Cat({I32(10), Tag("EffectConditionArray", I32(0)), {0xFF}});
    Targets t;
    DataSheet_Effect effect;
    WithConditions(effect, 3);
    DataSheetReadArraySerializer reader(stream);
    EXPECT_TRUE(ReadTagged(t.resolver, &effect, reader));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(effect.m_effectConditionArray.Num(), 0u);
}

TEST(CombatRecords, FilterWithoutConditionClassWritesZerosAndReadingBackKeepsTheConditions)
{
    Targets t;
    DataSheet_Effect effect;
    WithConditions(effect, 2);
    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    ASSERT_TRUE(WriteTagged(&effect, writer, {{10, true}}));
    const Bytes bytes = Written(out);
    // The count 2 is followed by one 0 for each condition and then directly by the start of the
    // next field, so no part of a condition was written.
    EXPECT_TRUE(Contains(bytes, Cat({Tag("EffectConditionArray", Cat({I32(2), I32(0), I32(0)})), {0x1D},
                                     Str("ConsequenceEffects")})));

    // Changed after the write, so a read that restored or reset the conditions would bring back
    // something other than 7 and 8.
    effect.m_effectConditionArray.At(0).m_effectType = 7;
    effect.m_effectConditionArray.At(1).m_modifierType = 8;
    DataSheetReadArraySerializer reader(bytes);
    EXPECT_TRUE(ReadTagged(t.resolver, &effect, reader));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_EQ(effect.m_effectConditionArray.Num(), 2u);
    EXPECT_EQ(effect.m_effectConditionArray.At(0).m_effectType, 7);
    EXPECT_EQ(effect.m_effectConditionArray.At(1).m_modifierType, 8);

    GrowableByteArray full;
    DataSheetWriteArraySerializer fullWriter(&full);
    ASSERT_TRUE(WriteTagged(&effect, fullWriter, {{10, true}, {9, true}}));
    // Effect type 7 is the changed value, while modifier type 200 is still the one WithConditions
    // gave to the first condition.
    const Bytes condition0 = Cat({I32(9), Tag("EffectType", I32(7)), Tag("ModifierType", I32(200)), {0xFF}});
    EXPECT_TRUE(Contains(Written(full), Cat({Tag("EffectConditionArray", Cat({I32(2), condition0}))})));
}

TEST(CombatRecords, ChildEffectsNameIsMatchedOnlyWithItsBlank)
{
    struct Case
    {
        const char* name;
        // Whether reading is expected to go on past the child effects field to ModifierType.
        bool readOn;
    };
    const Case cases[] = {{"Child Effects", true}, {"ChildEffects", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes stream = Cat({I32(10), Tag("Type", I32(5)), Tag(c.name, Cat({I32(1), Str("child.eff"), I32(0)})),
                                  Tag("ModifierType", I32(9)), {0xFF}});
        Targets t;
        DataSheet_Effect effect;
        // A start value that the stream does not contain, so it is clear whether ModifierType was
        // reached.
        effect.m_modifierType = -1;
        DataSheetReadArraySerializer reader(stream);
        ReadTagged(t.resolver, &effect, reader);
        // Type comes before the doubtful field, so it is read in both cases; a failure later in
        // the stream does not undo it.
        EXPECT_EQ(effect.m_type, 5);
        // A name that matches no field fails the reader. The fields behind it are then not read,
        // so the list stays empty and the modifier type stays at -1.
        EXPECT_EQ(reader.HasFailed(), !c.readOn);
        EXPECT_EQ(effect.m_childEffects.Count(), c.readOn ? 1u : 0u);
        EXPECT_EQ(effect.m_modifierType, c.readOn ? 9 : -1);
    }
}
}
