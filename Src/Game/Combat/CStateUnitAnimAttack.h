#pragma once  // Src/Game/Combat/CStateUnitAnimAttack.h
#include "Battle/Unit/CActorUnitAnim.h"

#include <cstdint>

// The animation machine while its unit fights: the attack sequence of the current slot plays, one swing per
// attack of the fight state, which tells it each new attack so that a changed attack speed retimes the swings.
// Owned by the animation machine. Main thread only.
class CStateUnitAnimAttack final : public CStateUnitAnim
{
public:
    static constexpr std::int32_t KIND = 3;
    explicit CStateUnitAnimAttack(CActorUnitAnim& owner) : CStateUnitAnim(owner, KIND) {}

    // Plays a new attack sequence.
    void Enter(CState* previous) override;
    // A fresh attack sequence replaces the one playing.
    void Restart();
    // The fight has made attackCount attacks.
    void Resynchronise(std::int32_t attackCount);
};
