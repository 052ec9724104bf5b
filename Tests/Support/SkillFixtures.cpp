/*
 * Builds skill and effect records in memory and gives tests ways to see what a battle did with
 * them. Each record is owned by the SkillRecords that made it, while callers get bare pointers to
 * adjust further and to join through Link. EventTextJournal collects event lines until it goes.
 */
#include "Support/SkillFixtures.h"

#include "Battle/Unit/CActorUnit.h"

DataSheet_Effect* SkillRecords::Modifier(const char* name, std::int32_t modifierType, float value, float duration)
{
    DataSheet_Effect* record = Effect(name, 19, value, duration);
    record->m_modifierType = modifierType;
    return record;
}

DataSheet_Effect* SkillRecords::Effect(const char* name, std::int32_t type, float value, float duration)
{
    m_effects.push_back(std::make_unique<DataSheet_Effect>());
    // The vector holds pointers, so when it grows the records stay where they are and pointers
    // handed out earlier remain valid.
    DataSheet_Effect* record = m_effects.back().get();
    record->m_name.text = name;
    record->SetName(name);
    record->m_type = type;
    record->m_category = 3;
    record->m_baseValue = value;
    record->m_duration = duration;
    record->m_division = 1;
    record->m_coefResist = 0.5f;
    record->m_coefCritic = 2.0f;
    return record;
}

DataSheet_Skill* SkillRecords::Skill(const char* name)
{
    m_skills.push_back(std::make_unique<DataSheet_Skill>());
    DataSheet_Skill* skill = m_skills.back().get();
    skill->m_name.text = name;
    skill->SetName(name);
    skill->m_level = 1;
    skill->m_category = 3;
    skill->m_canTargetSelf = true;
    skill->m_canTargetAlly = true;
    skill->m_canTargetEnemy = true;
    return skill;
}

void SkillRecords::Link(DataSheet_Skill::EffectLinkList& list, DataSheet_Effect* effect, DataSheet_Skill* bonus)
{
    DataSheet_EffectLink* link = list.AppendNew();
    link->m_effect = effect;
    link->m_bonusSkill = bonus;
}

EventTextJournal::~EventTextJournal()
{
    // Each listener holds a reference to lines, so all are unhooked here, before that member is
    // destroyed.
    for (auto& remove : m_removers)
        remove();
}

std::vector<std::string> EventTextJournal::Starting(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
    {
        // rfind from position 0 can match only at the start, so an empty prefix keeps every line.
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

float StaminaTaken(const CActorUnit& unit)
{
    return unit.GetMaxStamina() - unit.GetStamina();
}
