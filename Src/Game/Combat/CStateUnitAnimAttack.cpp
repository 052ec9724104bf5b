/*
 * Plays the unit's attack sequence: Enter and Restart both start a new one, and Resynchronise
 * passes the attack count on only while an attack sequence is current.
 */
#include "Combat/CStateUnitAnimAttack.h"

#include "Combat/CActorAnimSequenceAttack.h"

void CStateUnitAnimAttack::Enter(CState* /*previous*/)
{
    Restart();
}

void CStateUnitAnimAttack::Restart()
{
    m_owner.PlaySequence(new CActorAnimSequenceAttack(m_owner.GetUnit()));
}

void CStateUnitAnimAttack::Resynchronise(std::int32_t attackCount)
{
    if (auto* sequence = dynamic_cast<CActorAnimSequenceAttack*>(m_owner.GetCurrentSequence()))
        sequence->Resynchronise(attackCount);
}
