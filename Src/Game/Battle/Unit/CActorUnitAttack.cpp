#include "Battle/Unit/CActorUnitAttack.h"

#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/CStateUnitAttackFight.h"

#include "Common/Sfmt.h"
#include "Database/GameDesignData.h"

namespace
{
constexpr float TWO_POW_MINUS_32 = 0x1p-32f;
}

void CActorUnitAttack::StartAttack(const DataSheet_Weapon* weapon)
{
    m_mode = MODE_ATTACKING;
    m_weapon = weapon;
    const CActorWeaponSlot* slot = m_owner.GetCurrentWeaponSlot();
    // The draw is part of the lockstep: it is made only for a slot that alternates hands, on every peer alike.
    if (slot != nullptr && slot->HasLeftHandAttack())
        m_mainHand = (SfmtNext32() & 1u) != 0;
    else
        m_mainHand = true;
}

void CActorUnitAttack::Stop()
{
    m_mode = MODE_NONE;
    m_mainHand = true;
    m_special = false;
    m_strikeCount = 0;
}

float CActorUnitAttack::AmbidexterityRoll(std::uint32_t draw)
{
    // Two products, each rounded to float on its own, so that every peer compares the same value. Rounding the
    // draw to float first is exact to the rounded product: the factor is a power of two.
    const float unit = static_cast<float>(draw) * TWO_POW_MINUS_32;
    const float percent = unit * 100.0f;
    return percent;
}

void CActorUnitAttack::RollAmbidexterity()
{
    const GameDesignData* design = m_owner.GetGameDesignData();
    const float ambiConst = design != nullptr ? design->m_ambiConst : 0.0f;
    const float chance =
        2.0f * m_owner.GetAgility() + m_owner.GetModifier(CActorUnit::MODIFIER_AMBIDEXTERITY) + ambiConst;
    const float roll = AmbidexterityRoll(SfmtNext32());
    if (chance >= roll)
        ++m_strikeCount;
}

void CActorUnitAttack::UpdateSpecialAttack()
{
    if (m_strikeCount == STRIKES_TO_SPECIAL)
    {
        m_special = true;
        m_strikeCount = 0;
    }
    else
    {
        m_special = false;
    }
}

bool CActorUnitAttack::IsIdle() const
{
    return IsCurrentKind(CStateUnitAttackIdle::KIND);
}

void CActorUnitAttack::SetIdle()
{
    auto* state = new CStateUnitAttackIdle(*this);
    if (!ChangeState(state))
        delete state;  // refused: the machine logged why and left the state to us
}

// A unit told to attack starts fighting once its current slot can strike.
bool CStateUnitAttackIdle::Step(const Common::Dt&)
{
    const CActorWeaponSlot* slot = m_owner.GetUnit().GetCurrentWeaponSlot();
    if (m_owner.GetMode() == CActorUnitAttack::MODE_ATTACKING && slot != nullptr && slot->IsUsable())
    {
        auto* fight = new CStateUnitAttackFight(m_owner);
        if (!m_owner.ChangeState(fight))
            delete fight;
    }
    return true;
}

float CActorUnitAttack::GetFightElapsed() const
{
    const auto* fight = dynamic_cast<const CStateUnitAttackFight*>(GetCurrentState());
    return fight != nullptr ? fight->GetElapsed() : 0.0f;
}

float CActorUnitAttack::GetFightInterval() const
{
    const auto* fight = dynamic_cast<const CStateUnitAttackFight*>(GetCurrentState());
    return fight != nullptr ? fight->GetInterval() : 0.0f;
}

float CActorUnitAttack::GetFightShownTime() const
{
    const auto* fight = dynamic_cast<const CStateUnitAttackFight*>(GetCurrentState());
    if (fight == nullptr)
        return 0.0f;
    return fight->IsOutOfReach() ? fight->GetInterval() : fight->GetElapsed();
}

bool CStateUnitAttackIdle::Update(const Common::Dt&)
{
    return true;
}
