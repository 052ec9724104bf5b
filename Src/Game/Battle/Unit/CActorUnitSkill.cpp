#include "Battle/Unit/CActorUnitSkill.h"

#include "Common/Dt.h"

bool CActorUnitSkill::Init(CActorUnit* owner, const DataSheet_Skill* skill)
{
    m_owner = owner;
    m_skill = skill;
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
            m_cooldownMs = 0.0f;
            m_cooldownTotalMs = 0.0f;
            m_ready = true;
        }
    }
    return true;
}

void CActorUnitSkill::StartCooldown(float milliseconds)
{
    // A cooldown of 0 or less still keeps the skill until the next step, where it runs out.
    m_cooldownMs = milliseconds;
    m_cooldownTotalMs = milliseconds;
    m_ready = false;
}
