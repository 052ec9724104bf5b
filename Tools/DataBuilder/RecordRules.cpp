#include "RecordRules.h"

#include "BuilderSupport.h"

#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Weapon.h"
#include "Platform/Steam/StatsSchema.h"

#include <cstdio>

namespace DataBuilder
{
namespace
{
constexpr std::int32_t MIN_EFFECT_TYPE = 2;
constexpr std::int32_t MAX_EFFECT_TYPE = 44;
constexpr std::int32_t MIN_GLYPH_FAMILY = 2;
constexpr std::int32_t MAX_GLYPH_FAMILY = 4;

const char* TextOf(const HeapText& text)
{
    return text ? text.get() : "";
}

bool CheckSkill(const DataSheet_Skill& skill, const std::string& where)
{
    const std::string key = TextOf(skill.m_statKey);
    if (key.empty())
        return true;
    // The skill-use rules raise the statistic by one, which only an integer statistic takes.
    const Steam::StatSchemaEntry* stat = Steam::FindStat(key);
    if (stat == nullptr)
        return Fail(where + ".StatKey", "names no statistic of the schema:", key);
    if (stat->kind != Steam::StatKind::Int)
        return Fail(where + ".StatKey", "names no integer statistic:", key);
    return true;
}

bool CheckWeapon(const DataSheet_Weapon& weapon, const std::string& where)
{
    if (weapon.m_launchProbaPercent < 0 || weapon.m_launchProbaPercent > 100)
        return Fail(where + ".LaunchProbaPercent", "is outside 0..100:", std::to_string(weapon.m_launchProbaPercent));
    if (!(weapon.m_cooldown >= 0.0f))
        return Fail(where + ".Cooldown", "is negative:", std::to_string(weapon.m_cooldown));
    return true;
}

bool CheckArmyColor(const DataSheet_ArmyColor& army, const std::string& where)
{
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

bool CheckRecordRules(const CDataSheet& record, const std::set<std::string>& shakeFiles, const std::string& where)
{
    switch (record.GetClassId())
    {
    case DataSheet_CameraShakeEffect::CLASS_ID:
    {
        const std::string file = TextOf(static_cast<const DataSheet_CameraShakeEffect&>(record).m_shakeFile);
        if (shakeFiles.count(file) == 0)
            return Fail(where + ".ShakeFile", "names no camera curve of the sources:", "'" + file + "'");
        return true;
    }
    case DataSheet_Skill::CLASS_ID: return CheckSkill(static_cast<const DataSheet_Skill&>(record), where);
    case DataSheet_Weapon::CLASS_ID: return CheckWeapon(static_cast<const DataSheet_Weapon&>(record), where);
    case DataSheet_Effect::CLASS_ID:
    {
        const std::int32_t type = static_cast<const DataSheet_Effect&>(record).m_type;
        if (type < MIN_EFFECT_TYPE || type > MAX_EFFECT_TYPE)
            return Fail(where + ".Type", "is no effect kind (2..44):", std::to_string(type));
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
    default: return true;
    }
}
}
