/*
 * Judges data sheet records before the game relies on them, in two independent stages that share
 * no state. CheckRecordRules looks at one record alone: it picks the rules by class id and tests
 * codes, ranges, lengths and statistic keys. CheckRecordSet looks at the whole list, because its
 * rules compare records with each other: units, skills and warbands against the tables of the game
 * design record. Both stop at the first broken rule and return the result of Fail, which is given
 * the record's place, the rule and usually the offending value.
 */
#include "RecordRules.h"

#include "BuilderSupport.h"
#include "LevelFiles.h"

#include "Battle/BattleInit.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Platform/Steam/StatsSchema.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace DataBuilder
{
namespace
{
// Both ends of these ranges are valid codes. The messages in CheckRecordRules spell the same
// numbers out as text (2..44 and 2..4), so a changed bound needs its message changed too.
constexpr std::int32_t MIN_EFFECT_TYPE = 2;
constexpr std::int32_t MAX_EFFECT_TYPE = 44;
constexpr std::int32_t MIN_GLYPH_FAMILY = 2;
constexpr std::int32_t MAX_GLYPH_FAMILY = 4;

const char* TextOf(const HeapText& text)
{
    // A text that was never set is a null pointer, which must not reach a std::string constructor;
    // it reads as empty text instead. The returned pointer still belongs to the text, so the
    // callers copy it into a std::string at once.
    return text ? text.get() : "";
}

// An empty key names no statistic and passes.
bool CheckStatKey(const HeapText& text, Steam::StatKind kind, const std::string& where)
{
    const std::string key = TextOf(text);
    if (key.empty())
        return true;
    // An unknown key and a key of the wrong kind are told apart, so that a misspelt key does not
    // read as a type mistake.
    const Steam::StatSchemaEntry* stat = Steam::FindStat(key);
    if (stat == nullptr)
        return Fail(where, "names no statistic of the schema:", key);
    // The key exists but must also be of the kind the caller's field is used with: a float
    // statistic in a skill's StatKey fails here although the schema has it. The message names the
    // kind that was wanted, not the one found.
    if (stat->kind != kind)
        return Fail(where,
            kind == Steam::StatKind::Int     ? "names no integer statistic:"
            : kind == Steam::StatKind::Float ? "names no float statistic:"
                                             : "names no achievement:",
            key);
    return true;
}

// Both bounds are inclusive. The message carries the value and its range, so a Usage of 5 is
// reported as "5 (1..4)".
bool CheckCode(std::int32_t value, std::int32_t first, std::int32_t last, const std::string& where)
{
    if (value >= first && value <= last)
        return true;
    return Fail(where, "is outside its codes:",
                std::to_string(value) + " (" + std::to_string(first) + ".." + std::to_string(last) + ")");
}

// The codes the skill rules act on: a value outside their tables would silently do nothing.
bool CheckSkillCodes(const DataSheet_Skill& skill, const std::string& where)
{
    // These three codes are needed by every skill, whatever its target. The || chain stops at the
    // first bad one, so a skill with several mistakes reports just one.
    if (!CheckCode(skill.m_usage, 1, 4, where + ".Usage") ||
        !CheckCode(skill.m_behaviourTarget, 1, 8, where + ".BehaviourTarget") ||
        !CheckCode(skill.m_rangeType, 0, 2, where + ".RangeType"))
        return false;
    // Only behaviour targets 4 to 6 have their area fields judged; for the other targets the area
    // codes may hold anything, including values left unset.
    if (skill.m_behaviourTarget >= 4 && skill.m_behaviourTarget <= 6)
    {
        if (!CheckCode(skill.m_areaLocation, 1, 3, where + ".AreaLocation"))
            return false;
        // The location decides which type codes must be valid: 1 needs the target type, 2 the
        // launcher type and 3 both. With location 2 and a target type of 0 the skill still passes,
        // as long as its launcher type is 1 to 3.
        if (skill.m_areaLocation != 2 && !CheckCode(skill.m_areaTargetType, 1, 3, where + ".AreaTargetType"))
            return false;
        if (skill.m_areaLocation != 1 && !CheckCode(skill.m_areaLauncherType, 1, 3, where + ".AreaLauncherType"))
            return false;
    }
    // A trap launches its trap skills on whoever steps in: without any it would be set off for nothing.
    if (skill.m_behaviourTarget == 8 && skill.m_trapSkills.Count() == 0)
        return Fail(where + ".TrapSkills", "is empty for a trap skill (BehaviourTarget 8)");
    return true;
}

// The codes are tested before the statistic key, so a skill that breaks both rules is reported for
// its code.
bool CheckSkill(const DataSheet_Skill& skill, const std::string& where)
{
    // The skill-use rules raise the statistic by one, which only an integer statistic takes.
    return CheckSkillCodes(skill, where) && CheckStatKey(skill.m_statKey, Steam::StatKind::Int, where + ".StatKey");
}

bool CheckUnit(const DataSheet_Unit& unit, const std::string& where)
{
    // Each limit is paired with its field name, so one loop can test them all and still name the
    // exact field in the message. A new characteristic with a cost limit needs its own row here,
    // or its zero would go unnoticed.
    const std::pair<std::int32_t, const char*> limits[] = {
        {unit.m_characForceCostLimit, "Charac_ForceCostLimit"},
        {unit.m_characConstitutionCostLimit, "Charac_ConstitutionCostLimit"},
        {unit.m_characAgilityCostLimit, "Charac_AgilityCostLimit"},
        {unit.m_characVivacityCostLimit, "Charac_VivacityCostLimit"},
        {unit.m_characIntelligenceCostLimit, "Charac_IntelligenceCostLimit"},
        {unit.m_characWisdomCostLimit, "Charac_WisdomCostLimit"},
        {unit.m_characBraveryCostLimit, "Charac_BraveryCostLimit"},
    };
    for (const auto& [limit, name] : limits)
    {
        // The point cost of a characteristic is divided by its limit.
        if (limit <= 0)
            return Fail(where + "." + name, "is not above 0:", std::to_string(limit));
    }
    // Deaths and agonies are counted by one, the battle time in minutes.
    return CheckStatKey(unit.m_deathStat, Steam::StatKind::Int, where + ".DeathStat") &&
           CheckStatKey(unit.m_agonyStat, Steam::StatKind::Int, where + ".AgonyStat") &&
           CheckStatKey(unit.m_battleTimeStat, Steam::StatKind::Float, where + ".BattleTimeStat");
}

// The lookups index the armour damage table by position, so each entry must hold the types of its place.
bool CheckArmorDamageTable(const GameDesignData& design, const std::string& where)
{
    // One entry for each pair of damage type and armour type. The message below states the
    // product, 27, and both ranges as plain text, so it has to follow any change of the two
    // counts.
    constexpr std::uint32_t ENTRIES = GameDesignData::DAMAGE_TYPE_COUNT * GameDesignData::ARMOR_TYPE_COUNT;
    const auto& table = design.m_armorDamageModifier;
    // The size is tested before the loop, which reads At(index) for every expected position and
    // relies on the table being that long.
    if (table.Num() != ENTRIES)
        return Fail(where + ".ArmorDamageModifier",
            "must hold 27 entries (damage types 1..9 by armour types 1..3), holds", std::to_string(table.Num()));
    for (std::uint32_t index = 0; index < ENTRIES; ++index)
    {
        const ArrayArmorDamageModifier& entry = table.At(index);
        // Armour types run fastest: each damage type takes three neighbouring entries. Index 13
        // gives 13 / 3 + 1 = damage type 5 and 13 % 3 + 1 = armour type 2. Types count from 1 and
        // positions from 0, hence the + 1.
        const std::int32_t damage = static_cast<std::int32_t>(index) / GameDesignData::ARMOR_TYPE_COUNT + 1;
        const std::int32_t armor = static_cast<std::int32_t>(index) % GameDesignData::ARMOR_TYPE_COUNT + 1;
        if (entry.m_damageType != damage || entry.m_armorType != armor)
            return Fail(where + ".ArmorDamageModifier[" + std::to_string(index) + "]", "must be damage type",
                std::to_string(damage) + " armour type " + std::to_string(armor) + ", is damage type " +
                    std::to_string(entry.m_damageType) + " armour type " + std::to_string(entry.m_armorType));
    }
    return true;
}

// Ties a skill's category to its entry in the game design table, found by position. A category
// below 2 is reported at the skill; a missing or misplaced entry is reported at the design record,
// where the table has to be mended.
bool CheckSkillCategory(const GameDesignData& design, const DataSheet_Skill& skill, const std::string& designWhere,
    const std::string& skillWhere)
{
    const std::int32_t category = skill.m_category;
    const auto& table = design.m_linkedCharacOfSkill;
    if (category < 2)
        return Fail(skillWhere + ".Category", "is below the first linked category 2:", std::to_string(category));
    // Category 2 sits at position 0, so category 5 is looked up at position 3. The test above must
    // come first: a category of 1 would turn into a huge unsigned index.
    const auto index = static_cast<std::uint32_t>(category - 2);
    if (index >= table.Num())
        return Fail(designWhere + ".LinkedCharacOfSkill", "has no entry for skill category",
            std::to_string(category) + " (of " + skillWhere + ")");
    // Being long enough does not make the table right: the entry at the position must also carry
    // the same category, so a swapped or skipped row is caught as soon as a skill uses it.
    if (table.At(index).m_skillCat != category)
        return Fail(designWhere + ".LinkedCharacOfSkill[" + std::to_string(index) + "]",
            "must be the entry of skill category",
            std::to_string(category) + ", has SkillCat " + std::to_string(table.At(index).m_skillCat));
    return true;
}

bool CheckGlyphStocks(const GameDesignData& design, const DataSheet_WarBand& warband, const std::string& where)
{
    // Each stock is paired with the catalogue it counts into; pairing the wrong two would compare
    // counts with the glyphs of another family.
    const std::tuple<const DataSheet_WarBand::GlyphStock*, const GlyphList*, const char*> stocks[] = {
        {&warband.m_offensiveGlyphs, &design.m_offensiveGlyphs, "OffensiveGlyphs"},
        {&warband.m_supportGlyphs, &design.m_supportGlyphs, "SupportGlyphs"},
        {&warband.m_defensiveGlyphs, &design.m_defensiveGlyphs, "DefensiveGlyphs"},
    };
    // A shorter stock is accepted: with a catalogue of 10 glyphs, 0 to 10 counts pass and 11 fail.
    for (const auto& [stock, catalogue, name] : stocks)
    {
        // Each count stands for the glyph at its position in the catalogue.
        if (stock->Count() > catalogue->m_glyphs.Count())
            return Fail(where + "." + name, "holds more counts than the catalogue of main.gd has glyphs:",
                std::to_string(stock->Count()) + " > " + std::to_string(catalogue->m_glyphs.Count()));
    }
    return true;
}

bool CheckWeapon(const DataSheet_Weapon& weapon, const std::string& where)
{
    if (weapon.m_launchProbaPercent < 0 || weapon.m_launchProbaPercent > 100)
        return Fail(where + ".LaunchProbaPercent", "is outside 0..100:", std::to_string(weapon.m_launchProbaPercent));
    // Written as a negated comparison so that a cooldown that is not a number fails as well, since
    // every comparison with NaN is false. A cooldown of 0 passes.
    if (!(weapon.m_cooldown >= 0.0f))
        return Fail(where + ".Cooldown", "is negative:", std::to_string(weapon.m_cooldown));
    // Any other kind reads a characteristic of 0: a term of -20 that would cancel the weapon's blows.
    if (weapon.m_linkedCharac < 2 || weapon.m_linkedCharac > 8)
        return Fail(where + ".LinkedCharac", "is no characteristic kind (2..8):", std::to_string(weapon.m_linkedCharac));
    return true;
}

// The codex page shows a picture paragraph as "IMG:" and its path in at most 127 characters: a longer path would be
// cut and name another file.
bool CheckCodexPictures(const DataSheet_CodexListChapter& list, const std::string& where)
{
    // The 127 characters less the four of "IMG:". A path of 123 fills the text exactly; one of 124
    // is refused.
    constexpr std::size_t PICTURE_PATH_LIMIT = 123;
    for (std::uint32_t c = 0; c < list.m_chapters.Num(); ++c)
    {
        const DataSheet_CodexChapter& chapter = list.m_chapters.At(c);
        for (std::uint32_t t = 0; t < chapter.m_subChapters.Num(); ++t)
        {
            const DataSheet_CodexSubChapter& title = chapter.m_subChapters.At(t);
            for (std::uint32_t p = 0; p < title.m_paragraphs.Num(); ++p)
            {
                // A paragraph without a picture gives empty text here and passes the length test.
                const std::string image = TextOf(title.m_paragraphs.At(p).m_image);
                if (image.size() > PICTURE_PATH_LIMIT)
                    return Fail(where + ".Chapters." + std::to_string(c + 1) + "." + std::to_string(t + 1) + "." +
                                    std::to_string(p + 1) + ".Image",
                                "is longer than 123 characters:", image.substr(0, 64));
            }
        }
    }
    return true;
}

bool CheckArmyColor(const DataSheet_ArmyColor& army, const std::string& where)
{
    // Start and end colours of the three gradients, each with its field name, so that the message
    // can point to one channel, such as "Gradient 2 End.Green".
    const std::pair<const DataSheet_Color*, const char*> gradients[] = {
        {&army.m_gradient1Start, "Gradient 1 Start"}, {&army.m_gradient1End, "Gradient 1 End"},
        {&army.m_gradient2Start, "Gradient 2 Start"}, {&army.m_gradient2End, "Gradient 2 End"},
        {&army.m_gradient3Start, "Gradient 3 Start"}, {&army.m_gradient3End, "Gradient 3 End"},
    };
    for (const auto& [color, name] : gradients)
    {
        const std::pair<float, const char*> channels[] = {
            {color->m_red, "Red"}, {color->m_green, "Green"}, {color->m_blue, "Blue"}};
        for (const auto& [value, channel] : channels)
        {
            // A channel left out keeps the unset -1, which the painter would show as a wrong colour.
            if (!(value >= 0.0f && value <= 1.0f))
                return Fail(where + "." + name + "." + channel, "is outside 0..1:", std::to_string(value));
        }
    }
    return true;
}
}

// The switch on the class id is what makes each static_cast below valid, so a case must cast only
// to the class whose id it names. The place given in where is the prefix to which the rules add
// their field name.
bool CheckRecordRules(const CDataSheet& record, const std::set<std::string>& shakeFiles, const std::string& where)
{
    switch (record.GetClassId())
    {
    case DataSheet_CameraShakeEffect::CLASS_ID:
    {
        const std::string file = TextOf(static_cast<const DataSheet_CameraShakeEffect&>(record).m_shakeFile);
        // The name must match an entry of the given set exactly, including upper and lower case.
        // The quotes in the message keep an empty name visible.
        if (shakeFiles.count(file) == 0)
            return Fail(where + ".ShakeFile", "names no camera curve of the sources:", "'" + file + "'");
        return true;
    }
    case DataSheet_Skill::CLASS_ID: return CheckSkill(static_cast<const DataSheet_Skill&>(record), where);
    case DataSheet_Weapon::CLASS_ID: return CheckWeapon(static_cast<const DataSheet_Weapon&>(record), where);
    case DataSheet_Projectile::CLASS_ID:
    {
        // A thrown projectile without a speed stops in the air and never arrives.
        const float speed = static_cast<const DataSheet_Projectile&>(record).m_speed;
        // Negated like the weapon cooldown test, so NaN is refused too; unlike a cooldown, a speed
        // of exactly 0 also fails.
        if (!(speed > 0.0f))
            return Fail(where + ".Speed", "is not above 0:", std::to_string(speed));
        return true;
    }
    case DataSheet_Effect::CLASS_ID:
    {
        const auto& effect = static_cast<const DataSheet_Effect&>(record);
        const std::int32_t type = effect.m_type;
        if (type < MIN_EFFECT_TYPE || type > MAX_EFFECT_TYPE)
            return Fail(where + ".Type", "is no effect kind (2..44):", std::to_string(type));
        // A leech moves energy of kinds 2 (mana) to 5 (faith); a modifier adds to entries 2 to 66 of a unit.
        constexpr std::int32_t LEECH = 37;
        constexpr std::int32_t MODIFIER = 19;
        // The leech and modifier fields are judged only for their own effect kind. An effect of
        // type 5 passes whatever they hold, while type 37 needs both the launcher and the target
        // energy to be 2 to 5.
        if (type == LEECH && (effect.m_launcherLeechType < 2 || effect.m_launcherLeechType > 5))
            return Fail(where + ".LauncherLeechType", "is no energy kind (2..5):",
                        std::to_string(effect.m_launcherLeechType));
        if (type == LEECH && (effect.m_targetLeechType < 2 || effect.m_targetLeechType > 5))
            return Fail(where + ".TargetLeechType", "is no energy kind (2..5):",
                        std::to_string(effect.m_targetLeechType));
        if (type == MODIFIER && (effect.m_modifierType < 2 || effect.m_modifierType > 66))
            return Fail(where + ".ModifierType", "is no unit modifier (2..66):", std::to_string(effect.m_modifierType));
        return true;
    }
    case DataSheet_Glyph::CLASS_ID:
    {
        const std::int32_t family = static_cast<const DataSheet_Glyph&>(record).m_category;
        if (family < MIN_GLYPH_FAMILY || family > MAX_GLYPH_FAMILY)
            return Fail(where + ".Category", "is no glyph family (2..4):", std::to_string(family));
        return true;
    }
    case DataSheet_ArmyColor::CLASS_ID: return CheckArmyColor(static_cast<const DataSheet_ArmyColor&>(record), where);
    case DataSheet_CodexListChapter::CLASS_ID:
        return CheckCodexPictures(static_cast<const DataSheet_CodexListChapter&>(record), where);
    case DataSheet_Unit::CLASS_ID: return CheckUnit(static_cast<const DataSheet_Unit&>(record), where);
    case DataSheet_Armor::CLASS_ID:
    {
        // The armour damage table of the game design record holds armour types 1..3.
        const std::int32_t type = static_cast<const DataSheet_Armor&>(record).m_armorType;
        if (type < 1 || type > GameDesignData::ARMOR_TYPE_COUNT)
            return Fail(where + ".ArmorType", "is no armour type (1..3):", std::to_string(type));
        return true;
    }
    case DataSheet_WarBand::CLASS_ID:
    {
        // A command names its unit by the unit's position in the warband's list, in 5 bits: a 33rd unit's orders
        // would reach the first unit on the peer and in a replay.
        const std::uint32_t units = static_cast<const DataSheet_WarBand&>(record).m_units.Count();
        if (units > DataSheet_WarBand::MAX_BATTLE_UNITS)
            return Fail(where + ".Units", "holds more units than a battle command can name (32):",
                std::to_string(units));
        // A battle set-up holds a warband's record name in 32 bytes with its terminator.
        if (std::strlen(record.GetName()) >= BattleInit::SHEET_NAME_SIZE)
            return Fail(where, "is named with 32 characters or more, which a battle set-up cannot hold:",
                record.GetName());
        return true;
    }
    case DataSheet_Map::CLASS_ID:
    {
        // The game cuts a level name there, and compares it byte for byte with the level's own name.
        const auto& map = static_cast<const DataSheet_Map&>(record);
        const std::string level = TextOf(map.m_levelName);
        if (level.empty() || level.size() > DataSheet_Map::LEVEL_NAME_LIMIT)
            return Fail(where + ".LevelName", "is empty or longer than 127 characters:", level.substr(0, 64));
        // A null pointer means the map has no warband level. It has to be tested before the call,
        // because CheckWarbandLevel takes a std::string, which cannot be built from null. The bare
        // place is passed on, as that function adds ".Extra1" itself.
        const char* warbandLevel = map.GetWarbandLevel();
        return (warbandLevel == nullptr || CheckWarbandLevel(where, warbandLevel)) &&
               CheckStatKey(map.m_achievementKey, Steam::StatKind::Achievement, where + ".Extra2") &&
               CheckStatKey(map.m_quickSaveStat, Steam::StatKind::Int, where + ".Extra3") &&
               CheckStatKey(map.m_quickLoadStat, Steam::StatKind::Int, where + ".Extra4");
    }
    // Records of other classes have no rule of their own here and pass. The game design record is
    // among them; CheckRecordSet judges its tables.
    default: return true;
    }
}

// Works in two passes, since the game design record may stand anywhere in the list: the first
// finds it and gathers what the units demand of its tables, the second compares skills and
// warbands with it. Each site's record pointer must be valid, as it is dereferenced without a
// test.
bool CheckRecordSet(const std::vector<RecordSite>& records)
{
    // These point into the caller's vector, which has to stay unchanged during the call. firstUnit
    // only gives the message a place when units exist without a design record.
    const RecordSite* design = nullptr;
    const RecordSite* firstUnit = nullptr;
    // Starting from 0 keeps the highest level from being negative, so its later cast to unsigned
    // cannot wrap, even if every unit has a negative level.
    std::int32_t highestLevel = 0;
    std::uint32_t longestEvolution = 0;
    for (const RecordSite& site : records)
    {
        const CDataSheet& record = *site.first;
        // Both class and name must match. The std::string makes this a comparison of characters
        // rather than of pointers. If several records match, the last one in the list is used.
        if (record.GetClassId() == GameDesignData::CLASS_ID &&
            std::string(record.GetName()) == GameDesignData::RECORD_NAME)
            design = &site;
        if (record.GetClassId() != DataSheet_Unit::CLASS_ID)
            continue;
        const auto& unit = static_cast<const DataSheet_Unit&>(record);
        if (firstUnit == nullptr)
            firstUnit = &site;
        highestLevel = std::max(highestLevel, unit.m_level);
        // The maximum over the three lists of all units: lists of 2, 5 and 3 steps give 5, and a
        // later unit with at most 4 leaves it at 5. The unlock table is shared, so it must reach
        // the longest list.
        longestEvolution = std::max({longestEvolution, unit.m_armorEvolution.Num(), unit.m_slot1Evolution.Num(),
            unit.m_slot2Evolution.Num()});
    }
    if (design == nullptr)
    {
        // Only units make the design record compulsory. A list without units and without that
        // record passes, and its skills and warbands are then not compared with any table.
        if (firstUnit != nullptr)
            return Fail(firstUnit->second, "is a unit, but no game design record exists:", GameDesignData::RECORD_NAME);
        return true;
    }
    // The cast is valid because the first pass stored only a record whose class id matched.
    const auto& data = static_cast<const GameDesignData&>(*design->first);
    const std::string& where = design->second;
    if (!CheckArmorDamageTable(data, where))
        return false;
    // The experience table is read at the unit's level and the unlock table at each evolution step.
    if (data.m_xpArray.Count() < static_cast<std::uint32_t>(highestLevel))
        return Fail(where + ".XpArray", "holds fewer entries than the highest unit level:",
            std::to_string(data.m_xpArray.Count()) + " < " + std::to_string(highestLevel));
    // Equal counts are enough: with a longest list of 5 steps, 5 unlock entries pass and 4 fail.
    // The experience table above follows the same rule, so a highest level of 20 needs at least 20
    // entries.
    if (data.m_equipmentEvoUnlockLvl.Count() < longestEvolution)
        return Fail(where + ".EquipmentEvoUnlockLvl", "holds fewer entries than the longest evolution list:",
            std::to_string(data.m_equipmentEvoUnlockLvl.Count()) + " < " + std::to_string(longestEvolution));
    // Runs only after the design record's own tables have passed, so a fault in those is reported
    // before any mismatch with a skill or warband.
    for (const RecordSite& site : records)
    {
        const CDataSheet& record = *site.first;
        if (record.GetClassId() == DataSheet_Skill::CLASS_ID &&
            !CheckSkillCategory(data, static_cast<const DataSheet_Skill&>(record), where, site.second))
            return false;
        if (record.GetClassId() == DataSheet_WarBand::CLASS_ID &&
            !CheckGlyphStocks(data, static_cast<const DataSheet_WarBand&>(record), site.second))
            return false;
    }
    return true;
}
}
