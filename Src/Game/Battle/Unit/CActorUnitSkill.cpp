/*
 * Keeps one skill's cooldown and the sound tickets of its phases. Init binds the unit and the
 * record and makes the tickets. StartCooldown clears the ready flag, and Step then counts the time
 * down until it sets the flag again.
 */
#include "Battle/Unit/CActorUnitSkill.h"

#include "Battle/BattleContext.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_SkillFx.h"

CActorUnitSkill::~CActorUnitSkill()
{
    for (Sdk::CSoundTicket*& ticket : m_sounds)
        ReleaseBattleSoundTicket(m_soundMaker, ticket);
}

bool CActorUnitSkill::Init(CActorUnit* owner, const DataSheet_Skill* skill)
{
    m_owner = owner;
    m_skill = skill;
    // Init can run again on the same object: the old tickets go back while m_soundMaker still
    // names their maker, so this comes before it is cleared.
    for (Sdk::CSoundTicket*& ticket : m_sounds)
        ReleaseBattleSoundTicket(m_soundMaker, ticket);
    m_soundMaker = nullptr;
    const DataSheet_SkillFx* fx = skill != nullptr ? skill->m_skillFx : nullptr;
    if (fx == nullptr)
        return true;
    // The order must match the Sound enum, because GetSoundTicket uses its value as the index into
    // m_sounds.
    const DataSheet_Sound* sheets[] = {fx->m_warmupSfx, fx->m_castSfx, fx->m_channelSfx, fx->m_behaviourSfx};
    for (std::size_t i = 0; i < m_sounds.size(); ++i)
    {
        CSoundManager* maker = nullptr;
        m_sounds[i] = MakeBattleSoundTicket(sheets[i], maker);
        if (maker != nullptr)
            m_soundMaker = maker;
    }
    return true;
}

bool CActorUnitSkill::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    if (!m_ready)
    {
        m_cooldownMs -= static_cast<float>(dt.ms);
        if (m_cooldownMs <= 0.0f)
        {
            // The overshoot is dropped: 5 ms left and a 16 ms step give 0, not -11.
            m_cooldownMs = 0.0f;
            m_cooldownTotalMs = 0.0f;
            m_ready = true;
        }
    }
    return true;
}

void CActorUnitSkill::ClearCooldown()
{
    m_cooldownMs = 0.0f;
    m_cooldownTotalMs = 0.0f;
    m_ready = true;
}

void CActorUnitSkill::StartCooldown(float milliseconds)
{
    // A cooldown of 0 or less still keeps the skill until the next step, where it runs out.
    m_cooldownMs = milliseconds;
    m_cooldownTotalMs = milliseconds;
    m_ready = false;
}
