#pragma once  // Src/Game/Combat/CStateUnitCharge.h
#include "Battle/Unit/CActorUnitBasic.h"

#include <cstdint>

class DataSheet_Skill;

// The action state of a charge: the unit runs to its current target at the game's charge speed with the charge
// loop; on arrival the camera shakes, a CEventCharge is posted, the skill's target effects and its ally or
// enemy effects (chosen by warband alone) go onto the target, and the charge strike plays. The strike's end
// leaves a unit holding its distance slot with its hand-to-hand slot and finishes the order. The skill was paid,
// cooled down and critic-tested when the skill use state started the charge. Owned by the unit's action machine;
// main thread, fixed step.
class CStateUnitCharge final : public CStateUnit
{
public:
    static constexpr std::int32_t KIND = 8;
    static constexpr const char* SHAKE_RECORD = "BigHit.camshake";

    enum ChargePhase : std::int32_t
    {
        PHASE_RUNNING = 0,
        PHASE_ARRIVED = 1,
        PHASE_WAITING = 2,
    };

    explicit CStateUnitCharge(CActorUnitBasic& owner) : CStateUnit(owner, KIND) {}

    // Keeps the skill [not null] and the critic result and puts the skill's launcher effects on the unit.
    void Begin(const DataSheet_Skill* skill, bool critic);
    // Runs after the current target; the weapons hide (when the slot may hide them).
    void Enter(CState* previous) override;
    // The weapons show again.
    void Exit(CState* next) override;
    bool Step(const Common::Dt& dt) override;
    // Disarming, interdiction, rooting and silencing leave the charge running (false); every other reason up to
    // death cancels its order (true).
    bool OnInterrupt(std::uint32_t reason) override;
    // The charge strike ended: the unit takes its hand-to-hand slot and the order finishes.
    void OnAnimationEnd(CActorAnimSequence* sequence, std::int32_t first, std::int32_t second) override;

    ChargePhase GetChargePhase() const { return m_phase; }
    const DataSheet_Skill* GetSkill() const { return m_skill; }
    bool IsCritic() const { return m_critic; }

private:
    void Arrive();
    void ShakeCamera() const;

    const DataSheet_Skill* m_skill = nullptr;
    bool m_critic = false;
    ChargePhase m_phase = PHASE_WAITING;
};
