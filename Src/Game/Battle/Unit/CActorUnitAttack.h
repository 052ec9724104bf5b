#pragma once  // Src/Game/Battle/Unit/CActorUnitAttack.h
#include "StateMachine/CActor.h"
#include "StateMachine/CState.h"

#include <cstdint>

class CActorUnit;
class DataSheet_Weapon;

// The unit's weapon attacks: whether it attacks, with which weapon, which hand strikes next and when a special
// attack comes. The strike-hand and ambidexterity draws use the shared generator, so they are part of the
// lockstep. Owned by its unit. Main thread only.
class CActorUnitAttack : public CActor
{
public:
    // The fight's phase: striking, starting (set by StartAttack), ending or not attacking.
    static constexpr std::int32_t MODE_FIGHTING = 0;
    static constexpr std::int32_t MODE_ATTACKING = 1;
    static constexpr std::int32_t MODE_NONE = 2;
    static constexpr std::int32_t STRIKES_TO_SPECIAL = 3;

    explicit CActorUnitAttack(CActorUnit& owner) : m_owner(owner) {}
    CActorUnit& GetUnit() const { return m_owner; }

    // Starts attacking with the weapon [opt: none]. On a slot with a left-hand attack one draw decides the hand
    // of the first strike (lowest bit 1: main hand); otherwise the main hand. The special state stays.
    void StartAttack(const DataSheet_Weapon* weapon);
    // Stops attacking; the hand, the special attack and the count start over.
    void Stop();
    // After a hit with a left-hand-attack slot that was not special: one draw against
    // 2 x Agility + modifier 65 + AmbiConst; a roll at or below the chance counts towards a special attack.
    void RollAmbidexterity();
    // After every strike with a left-hand-attack slot: the third counted success makes the next strike special.
    void UpdateSpecialAttack();
    // The draw RollAmbidexterity compares: the 32-bit number times 2^-32, then times 100, each product rounded
    // to single precision.
    static float AmbidexterityRoll(std::uint32_t draw);

    bool IsIdle() const;
    void SetIdle();

    std::int32_t GetMode() const { return m_mode; }
    // The fight state's phase changes (MODE_FIGHTING once it strikes, MODE_ATTACKING for a fresh start).
    void SetMode(std::int32_t mode) { m_mode = mode; }
    // The fight's timers in milliseconds: elapsed since the last strike, the strike period, and the time to
    // show (the period once the fight will stop after its strike, else the elapsed time); 0 outside a fight.
    float GetFightElapsed() const;
    float GetFightInterval() const;
    float GetFightShownTime() const;
    const DataSheet_Weapon* GetWeapon() const { return m_weapon; }
    bool IsMainHand() const { return m_mainHand; }
    void SetMainHand(bool mainHand) { m_mainHand = mainHand; }
    bool IsSpecial() const { return m_special; }
    std::int32_t GetStrikeCount() const { return m_strikeCount; }

private:
    std::int32_t m_mode = MODE_NONE;
    const DataSheet_Weapon* m_weapon = nullptr;
    CActorUnit& m_owner;
    bool m_mainHand = true;
    bool m_special = false;
    std::int32_t m_strikeCount = 0;
};

// Not fighting. Owned by the attack machine.
class CStateUnitAttackIdle final : public CState
{
public:
    static constexpr std::int32_t KIND = 1;
    explicit CStateUnitAttackIdle(CActorUnitAttack& owner) : CState(KIND), m_owner(owner) {}
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

private:
    CActorUnitAttack& m_owner;
};
