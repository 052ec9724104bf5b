// The automatic help: an idle unit joins the fight of an ally, or answers a scripted attacker.
#include "Battle/Unit/CActorUnit.h"

#include "Battle/CActorWarband.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"

#include "Database/GameDesignData.h"

#include <limits>

// Given null, the unit looks for the nearest enemy that a fighting ally targets; given a unit, it
// considers only that one. Both ways merely choose a candidate, and the shared end turns it into a
// target and a defend state.
void CActorUnit::AutoHelp(CActorUnit* other)
{
    if (m_scripted || !m_autoHelp || m_totem || !IsReady() || !m_basic->IsIdle() || m_warband == nullptr)
        return;
    const GameDesignData* design = GetGameDesignData();
    const float range = design != nullptr ? design->m_autoHelpMaxDistance : 0.0f;
    const float delayMs = design != nullptr ? design->m_autoHelpTimer * 1000.0f : 0.0f;
    const auto& allies = m_warband->GetActiveUnits();
    CActorUnit* candidate = nullptr;
    if (other == nullptr)
    {
        if (!m_stance)
            return;
        // While the armed delay runs, the search can neither arm it nor take a candidate: its path searches are
        // spared.
        if (m_helpDelayArmed && m_helpDelayMs > 0.0f)
            return;
        float best = std::numeric_limits<float>::infinity();
        for (std::uint32_t i = 0; i < allies.Count(); ++i)
        {
            const CActorUnit* ally = allies.At(i);
            CActorUnit* enemy = ally != nullptr ? ally->GetTarget() : nullptr;
            if (enemy == nullptr || enemy->GetWarbandIndex() == GetWarbandIndex() ||
                ally->GetAttackComponent()->GetMode() == CActorUnitAttack::MODE_NONE)
                continue;
            const float distance = GetPathDistance(*this, *enemy);
            // Written as negations so that a NaN distance is rejected too. With the delay over, a
            // range of 10 and distances 8, 6 and 6, the second enemy is kept: it beats 8, and the
            // equal third does not beat it.
            if (!(distance <= range) || !(distance < best))
                continue;
            // The first sighting only arms the delay.
            if (!m_helpDelayArmed)
            {
                ArmHelpDelay(delayMs);
                continue;
            }
            if (m_helpDelayMs <= 0.0f)
            {
                candidate = enemy;
                best = distance;
            }
        }
    }
    else
    {
        if (!other->IsScripted())
            return;
        if (other->GetTarget() == this)
        {
            // The unit under attack answers without delay or range check; its allies need both.
            if (m_stance)
                candidate = other;
            // This cannot spread further: for an ally the attacker's target is someone else, so it
            // takes the branch below, which calls nobody.
            for (std::uint32_t i = 0; i < allies.Count(); ++i)
            {
                CActorUnit* ally = allies.At(i);
                if (ally != nullptr && ally != this)
                    ally->AutoHelp(other);
            }
        }
        else if (other->GetTarget() != nullptr && m_stance && GetPathDistance(*this, *other) <= range)
        {
            if (!m_helpDelayArmed)
                ArmHelpDelay(delayMs);
            else if (m_helpDelayMs <= 0.0f)
                candidate = other;
        }
    }
    // Leaving here keeps the delay armed, so a candidate refused for want of a usable slot does
    // not start the wait again.
    if (candidate == nullptr || m_currentSlot == nullptr || !m_currentSlot->IsUsable())
        return;
    DisarmHelpDelay();
    m_target = candidate;
    if (m_currentSlot->GetMode() == CActorWeaponSlot::DISTANCE)
        m_basic->SetDefendDistance();
    else
        m_basic->SetDefendHandToHand();
}
