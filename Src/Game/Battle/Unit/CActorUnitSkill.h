#pragma once  // Src/Game/Battle/Unit/CActorUnitSkill.h
#include "StateMachine/CActor.h"

class CActorUnit;
class DataSheet_Skill;

// One skill of a unit with its cooldown. Owned by its unit, stepped by it every fixed step. Main thread only.
class CActorUnitSkill : public CActor
{
public:
    explicit CActorUnitSkill(bool weaponSkill) : m_weaponSkill(weaponSkill) {}

    // Takes the unit and the skill [opt: none for both]. True.
    bool Init(CActorUnit* owner, const DataSheet_Skill* skill);
    // The machine's step, then the cooldown: once it reaches 0 the skill is ready again. True.
    bool Step(const Common::Dt& dt) override;
    // Starts a cooldown of milliseconds (the skill is not ready until it has run out).
    void StartCooldown(float milliseconds);

    CActorUnit* GetUnit() const { return m_owner; }
    const DataSheet_Skill* GetSkill() const { return m_skill; }
    bool IsReady() const { return m_ready; }
    bool IsWeaponSkill() const { return m_weaponSkill; }
    float GetCooldown() const { return m_cooldownMs; }
    float GetCooldownTotal() const { return m_cooldownTotalMs; }

private:
    CActorUnit* m_owner = nullptr;
    const DataSheet_Skill* m_skill = nullptr;
    bool m_ready = true;
    bool m_weaponSkill;
    float m_cooldownMs = 0.0f;
    float m_cooldownTotalMs = 0.0f;
};
