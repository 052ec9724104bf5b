/*
 * Tests the skill record, whose long field list makes the order of the binary form easy to break.
 * SkillImage builds a complete binary image, and the tests read it into a skill, using Targets to
 * resolve the names of effects, skills and other sheets. One test checks the values and writes the
 * same bytes back; others read tagged streams over a filled skill to show what stays when a stream
 * leaves something out. The reload test reads a second image over a cached skill, which takes the
 * new numbers and links but keeps its first texts.
 */
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_SkillFx.h"
#include "Database/GrowableByteArray.h"
#include "Support/RecordBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace DataSheetRecordForms;
using namespace RecordBytes;

// Holds the sheets that the images refer to, together with the resolver that finds them by name.
// The resolver hands out the addresses of these members, so an object of this type has to stay
// where it is and outlive the use of a skill read through it.
struct Targets
{
    Targets()
    {
        resolver.Add(burn, "burn.eff");
        resolver.Add(heal, "heal.eff");
        resolver.Add(trap, "trap.skill");
        resolver.Add(skillFx, "fire.skillfx");
        resolver.Add(shake, "quake.shake");
        resolver.Add(arrow, "arrow.proj");
        resolver.m_texts["skill.name"] = "Fireball";
        resolver.m_texts["skill.name2"] = "Icebolt";
    }
    FakeResolver resolver;
    DataSheet_Effect burn;
    DataSheet_Effect heal;
    DataSheet_Skill trap;
    DataSheet_SkillFx skillFx;
    DataSheet_CameraShakeEffect shake;
    DataSheet_Projectile arrow;
};

// One present element of an effect list: presence word, "Effect", "BonusSkill", "AlwaysApplied".
Bytes Link(const char* effect, const char* bonusSkill, std::int32_t alwaysApplied)
{
    // A nested element has no class id in the binary form, unlike the tagged elements further
    // down, which begin with 11. An empty bonusSkill reads as a null reference.
    return Cat({I32(1), Str(effect), Str(bonusSkill), I32(alwaysApplied)});
}

const Bytes TWO_TARGET_LINKS = Cat({I32(2), Link("burn.eff", "", 1), Link("heal.eff", "trap.skill", 0)});

// The 88 fields of a skill. suffix changes every text; level and targetLinks stand for the changed numbers.
Bytes SkillImage(const std::string& suffix, std::int32_t level, const Bytes& targetLinks)
{
    // The values have to stand in the order of the skill's field table, since nothing in the
    // stream names them. The names of other sheets, such as fire.skillfx, take no suffix: they
    // have to resolve in a second image as well, while keys, animation names and the image file
    // change.
    return Cat({I32(12), Str("skill.name" + suffix), Str("skill.desc" + suffix),
                // Category, Type, Level, IsMagic, CanCritic, Usage, IsProjectile, BehaviourTarget
                I32(3), I32(2), I32(level), I32(1), I32(0), I32(2), I32(1), I32(5),
                // CanTargetSelf, Ally, Enemy, Cover, UnitKO
                I32(1), I32(0), I32(1), I32(0), I32(1),
                // RangeType, RangeMin, RangeMax, PreparationTime, SkillMaintainDuration
                I32(1), F32(1.0f), F32(12.0f), F32(0.5f), F32(3.0f),
                // LinkedToHandSlot, LinkedToRangeSlot, UseEquipedWeaponRange, BaseSkillFail, CanBeUseOnFight
                I32(1), I32(0), I32(1), F32(0.125f), I32(1),
                // life, mana, faith, stamina: cost, multi, maintained, maintained multi
                I32(10), F32(1.5f), I32(2), F32(0.25f), I32(20), F32(2.5f), I32(3), F32(0.5f),
                I32(30), F32(3.5f), I32(4), F32(0.75f), I32(40), F32(4.5f), I32(5), F32(1.25f),
                // MaintainCostFrequency, Cooldown, CooldownMulti, CooldownInterrupted, CooldownInterruptedMulti
                F32(2.0f), F32(6.0f), F32(0.5f), F32(3.0f), F32(0.25f),
                // AreaLocation; target area: type, link, radius, duration, ticks; launcher area likewise
                I32(3), I32(2), I32(1), F32(4.0f), F32(5.0f), I32(6), I32(1), I32(0), F32(7.0f), F32(8.0f), I32(9),
                // EffectsTarget, EffectsLauncher, EffectsEnemy, EffectsAlly, EffectsCover
                targetLinks, I32(0), Cat({I32(1), Link("heal.eff", "", 1)}), I32(0), I32(0),
                // LauncherIncludedInAlly, TargetEffectExcludeOthers, TransmitCritic x5, CanResist x5
                I32(1), I32(0), I32(1), I32(0), I32(1), I32(0), I32(1), I32(0), I32(1), I32(0), I32(1), I32(0),
                Str("prep" + suffix), Str("WeaponSkillAnim" + suffix), Str("None" + suffix),
                Str("fire.skillfx"), Str("quake.shake"), Str("arrow.proj"), Str("fire" + suffix + ".png"),
                // Duration, EndlessTotem, UnitSheet, TrapRadius, TrapTimer, TrapSkills, StatKey
                F32(10.0f), I32(0), Str(""), F32(2.0f), F32(3.0f), Cat({I32(1), Str("trap.skill")}),
                Str("stat.fire" + suffix)});
}

TEST(SkillRecords, SkillBinaryImageReadsEveryFieldAndWritesBackTheSameBytes)
{
    const Bytes image = SkillImage("", 4, TWO_TARGET_LINKS);
    Targets t;
    DataSheet_Skill skill;
    DataSheetReadArraySerializer reader(image);
    ASSERT_TRUE(ReadBinary(t.resolver, reader, &skill, 1, false));
    EXPECT_EQ(reader.Remaining(), 0u);
    // The stream holds only the key skill.name. The text comes from the resolver's table during
    // the read, and writing puts the key back, not the text.
    EXPECT_STREQ(skill.m_name.text, "Fireball");
    EXPECT_EQ(skill.m_desc.key, "skill.desc");
    EXPECT_EQ(skill.m_category, 3);
    EXPECT_EQ(skill.m_level, 4);
    EXPECT_TRUE(skill.m_isMagic);
    EXPECT_FALSE(skill.m_canCritic);
    EXPECT_EQ(skill.m_behaviourTarget, 5);
    EXPECT_TRUE(skill.m_canTargetUnitKO);
    EXPECT_EQ(skill.m_rangeMax, 12.0f);
    EXPECT_EQ(skill.m_skillMaintainDuration, 3.0f);
    EXPECT_TRUE(skill.m_useEquipedWeaponRange);
    EXPECT_EQ(skill.m_baseSkillFail, 0.125f);
    EXPECT_EQ(skill.m_lifeCost, 10);
    EXPECT_EQ(skill.m_manaCostMaintained, 3);
    EXPECT_EQ(skill.m_faithCostMulti, 3.5f);
    EXPECT_EQ(skill.m_staminaCostMaintainedMulti, 1.25f);
    EXPECT_EQ(skill.m_maintainCostFrequency, 2.0f);
    EXPECT_EQ(skill.m_cooldownInterruptedMulti, 0.25f);
    EXPECT_EQ(skill.m_areaTargetFrequencyTicks, 6);
    EXPECT_EQ(skill.m_areaLauncherType, 1);
    EXPECT_EQ(skill.m_areaLauncherFrequencyTicks, 9);
    ASSERT_EQ(skill.m_effectsTarget.Num(), 2u);
    EXPECT_EQ(skill.m_effectsTarget.At(0).GetClassId(), DataSheet_EffectLink::CLASS_ID);
    EXPECT_EQ(skill.m_effectsTarget.At(0).m_effect, &t.burn);
    EXPECT_EQ(skill.m_effectsTarget.At(0).m_bonusSkill, nullptr);
    EXPECT_TRUE(skill.m_effectsTarget.At(0).m_alwaysApplied);
    EXPECT_EQ(skill.m_effectsTarget.At(1).m_bonusSkill, &t.trap);
    EXPECT_EQ(skill.m_effectsLauncher.Num(), 0u);
    ASSERT_EQ(skill.m_effectsEnemy.Num(), 1u);
    EXPECT_EQ(skill.m_effectsEnemy.At(0).m_effect, &t.heal);
    EXPECT_TRUE(skill.m_launcherIncludedInAlly);
    EXPECT_TRUE(skill.m_transmitCriticCover);
    EXPECT_FALSE(skill.m_canResistTarget);
    EXPECT_TRUE(skill.m_canResistAlly);
    EXPECT_STREQ(skill.m_launchAnim.get(), "WeaponSkillAnim");
    EXPECT_EQ(skill.m_skillFx, &t.skillFx);
    EXPECT_EQ(skill.m_cameraShakeEffect, &t.shake);
    EXPECT_EQ(skill.m_projectile, &t.arrow);
    EXPECT_STREQ(skill.m_image.get(), "fire.png");
    EXPECT_EQ(skill.m_duration, 10.0f);
    EXPECT_EQ(skill.m_unitSheet, nullptr);
    EXPECT_EQ(skill.m_trapTimer, 3.0f);
    ASSERT_EQ(skill.m_trapSkills.Count(), 1u);
    EXPECT_EQ(skill.m_trapSkills.At(0), &t.trap);
    EXPECT_STREQ(skill.m_statKey.get(), "stat.fire");

    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    // Comparing bytes covers the fields not checked above, but it cannot replace those checks. If
    // two neighbouring fields of the same type changed places in the table, reading and writing
    // would swap them alike and the bytes would still match.
    ASSERT_TRUE(WriteBinary(writer, skill));
    EXPECT_EQ(Written(out), image);
}

// A tagged skill carrying only "EffectsTarget": count elements that set "AlwaysApplied" to 0.
Bytes TaggedTargetLinks(std::int32_t count)
{
    // The elements leave out Effect and BonusSkill on purpose, so that the caller can see what
    // happens to fields the stream does not mention.
    Bytes list = I32(count);
    for (std::int32_t i = 0; i < count; ++i)
    {
        const Bytes element = Cat({I32(11), Tag("AlwaysApplied", I32(0)), {0xFF}});
        list.insert(list.end(), element.begin(), element.end());
    }
    return Cat({I32(12), Tag("EffectsTarget", list), {0xFF}});
}

TEST(SkillRecords, TaggedEffectListResizesToItsCountAndKeepsWhatElementsDoNotCarry)
{
    // The skill starts with five links, so the counts stand for emptying, shrinking, keeping and
    // growing the list. With 7, elements 0 to 4 keep the burn effect, as the stream does not carry
    // it, while 5 and 6 are new and have a null effect. AlwaysApplied is carried, so it turns
    // false throughout.
    for (std::int32_t count : {0, 3, 5, 7})
    {
        SCOPED_TRACE(count);
        Targets t;
        DataSheet_Skill skill;
        for (int i = 0; i < 5; ++i)
        {
            DataSheet_EffectLink* link = skill.m_effectsTarget.AppendNew();
            link->m_effect = &t.burn;
            link->m_alwaysApplied = true;
        }
        const Bytes stream = TaggedTargetLinks(count);
        DataSheetReadArraySerializer reader(stream);
        EXPECT_TRUE(ReadTagged(t.resolver, &skill, reader));
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        ASSERT_EQ(skill.m_effectsTarget.Num(), static_cast<std::uint32_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
        {
            EXPECT_FALSE(skill.m_effectsTarget.At(i).m_alwaysApplied);
            EXPECT_EQ(skill.m_effectsTarget.At(i).m_effect, i < 5 ? &t.burn : nullptr);
        }
    }
}

TEST(SkillRecords, FilterWithoutEffectLinkClassWritesZerosAndReadingBackKeepsTheLinks)
{
    Targets t;
    DataSheet_Skill skill;
    const Bytes image = SkillImage("", 4, TWO_TARGET_LINKS);
    DataSheetReadArraySerializer binary(image);
    ASSERT_TRUE(ReadBinary(t.resolver, binary, &skill, 1, false));
    GrowableByteArray out;
    DataSheetWriteArraySerializer writer(&out);
    // Class 11 is missing from the filter, so the list still gives its count of 2 but has a zero
    // word for each link. The count has to be kept, because reading resizes the list to it: a 0
    // there would remove the links.
    ASSERT_TRUE(WriteTagged(&skill, writer, {{12, true}}));
    const Bytes bytes = Written(out);
    // The next field's marker and name are part of the expected bytes, which shows that nothing
    // stands between the two zero words and EffectsLauncher.
    EXPECT_TRUE(Contains(bytes, Cat({Tag("EffectsTarget", Cat({I32(2), I32(0), I32(0)})), {0x1D},
                                     Str("EffectsLauncher")})));
    // A reference written as an empty name is followed at once by the next marker.
    EXPECT_TRUE(Contains(bytes, Cat({Tag("UnitSheet", Str("")), {0x1D}, Str("TrapRadius")})));

    // These changes are made after the write, so the stream knows nothing of them. The level is
    // carried and goes from 99 back to 4. The links are only zero words, so the heal effect and
    // the changed flag survive the read.
    skill.m_effectsTarget.At(0).m_effect = &t.heal;
    skill.m_effectsTarget.At(1).m_alwaysApplied = true;
    skill.m_level = 99;
    DataSheetReadArraySerializer reader(bytes);
    EXPECT_TRUE(ReadTagged(t.resolver, &skill, reader));
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(skill.m_level, 4);
    ASSERT_EQ(skill.m_effectsTarget.Num(), 2u);
    EXPECT_EQ(skill.m_effectsTarget.At(0).m_effect, &t.heal);
    EXPECT_TRUE(skill.m_effectsTarget.At(1).m_alwaysApplied);

    // With class 11 let through, a link with a null "BonusSkill" carries the empty name alone.
    GrowableByteArray withLinks;
    DataSheetWriteArraySerializer linkWriter(&withLinks);
    // The first link now has the heal effect, no bonus skill and the flag 1 from the image. The
    // effect's own class is still not in the filter, so its name is followed by a zero word.
    ASSERT_TRUE(WriteTagged(&skill, linkWriter, {{12, true}, {11, true}}));
    EXPECT_TRUE(Contains(Written(withLinks), Cat({I32(11), Tag("Effect", Cat({Str("heal.eff"), I32(0)})),
                                                  Tag("BonusSkill", Str("")), Tag("AlwaysApplied", I32(1)),
                                                  {0xFF}})));
}

TEST(SkillRecords, ReloadTakesNewNumbersKeepsTextsAndRebuildsAnEffectListWhoseCountChanged)
{
    struct Case
    {
        const char* name;
        Bytes targetLinks;
        std::uint32_t links;
        bool secondAlwaysApplied;
    };
    // The first image has two links, and the second of them has its flag at 0. The new lists put 1
    // there, so a stale link would be noticed. For FewerLinks the last value is not used, since
    // there is no second link to check.
    const Case cases[] = {
        {"SameCount", Cat({I32(2), Link("heal.eff", "", 0), Link("burn.eff", "", 1)}), 2, true},
        {"MoreLinks", Cat({I32(3), Link("heal.eff", "", 0), Link("burn.eff", "", 1), Link("burn.eff", "", 0)}), 3,
         true},
        {"FewerLinks", Cat({I32(1), Link("heal.eff", "", 0)}), 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Targets t;
        DataSheet_Skill skill;
        const Bytes first = SkillImage("", 4, TWO_TARGET_LINKS);
        DataSheetReadArraySerializer firstReader(first);
        // Caching under id 5 has to come first: the reload below passes the same id, and
        // ReadBinaryInto refuses an object not cached under it.
        ASSERT_TRUE(ReadBinary(t.resolver, firstReader, &skill, 5, true));
        // Kept for its address only. When the count changes the list is rebuilt and this pointer
        // may no longer refer to a link, so it is compared for equal counts and never followed.
        const DataSheet_EffectLink* firstLink = &skill.m_effectsTarget.At(0);

        // The suffix turns the name key into skill.name2, which the resolver knows as Icebolt. A
        // reload that took over the new key or its text would therefore fail the checks for
        // skill.name and Fireball. The level changes from 4 to 6 to show that numbers are
        // replaced.
        const Bytes second = SkillImage("2", 6, c.targetLinks);
        DataSheetReadArraySerializer secondReader(second);
        VisitedSheets visited;
        ASSERT_TRUE(ReadBinaryInto(t.resolver, secondReader, &skill, 5, visited));
        EXPECT_FALSE(secondReader.HasFailed());
        EXPECT_EQ(secondReader.Remaining(), 0u);
        EXPECT_EQ(skill.m_level, 6);
        EXPECT_EQ(skill.m_name.key, "skill.name");
        EXPECT_STREQ(skill.m_name.text, "Fireball");
        EXPECT_EQ(skill.m_desc.key, "skill.desc");
        EXPECT_STREQ(skill.m_preparationAnim.get(), "prep");
        EXPECT_STREQ(skill.m_launchAnim.get(), "WeaponSkillAnim");
        EXPECT_STREQ(skill.m_maintainAnim.get(), "None");
        EXPECT_STREQ(skill.m_image.get(), "fire.png");
        EXPECT_STREQ(skill.m_statKey.get(), "stat.fire");
        ASSERT_EQ(skill.m_effectsTarget.Num(), c.links);
        if (c.links == 2)
        {
            EXPECT_EQ(&skill.m_effectsTarget.At(0), firstLink);  // read over in place
        }
        EXPECT_EQ(skill.m_effectsTarget.At(0).m_effect, &t.heal);
        EXPECT_FALSE(skill.m_effectsTarget.At(0).m_alwaysApplied);
        if (c.links > 1)
        {
            EXPECT_EQ(skill.m_effectsTarget.At(1).m_alwaysApplied, c.secondAlwaysApplied);
        }
        ASSERT_EQ(skill.m_effectsEnemy.Num(), 1u);
        EXPECT_EQ(skill.m_effectsEnemy.At(0).m_effect, &t.heal);
        EXPECT_TRUE(skill.m_canResistAlly);
        EXPECT_EQ(skill.m_projectile, &t.arrow);
        ASSERT_EQ(skill.m_trapSkills.Count(), 1u);
        EXPECT_EQ(skill.m_trapSkills.At(0), &t.trap);
    }
}
}
